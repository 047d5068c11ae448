#!/usr/bin/python3
"""Judges decoys a wallet chose against a node by the gamma picker's model.

  decoy_ages_check.py <file>

The file holds three lines of decimal numbers separated by blanks: the node's cumulative
RingCT output counts per block, the global indices of outputs the node reports locked,
and the decoys' global indices. The model of tests/wallet/gamma_model.py over the node's
counts gives the chance of every index; locked outputs never join a ring, so their
chance is moved, in proportion, to the others. The Kolmogorov-Smirnov distance of the
decoys must stay below the alpha = 0.001 critical value, and a uniform choice of as many
unlocked outputs of the same range must exceed it. Prints "decoys fit, uniform refused"
on the first line when both hold, and the figures after it.
"""
import os
import sys

import numpy as np
from scipy import stats

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "wallet"))
import gamma_model  # noqa: E402

ALPHA = 0.001


def numbers(line):
    return np.array([int(x) for x in line.split()], dtype=np.int64)


def ks_against(picks, cdf):
    """Distance between the sample's step function and a discrete cdf over 0..len-1."""
    values, counts = np.unique(picks, return_counts=True)
    at = np.cumsum(counts) / len(picks)
    before = at - counts / len(picks)
    model_at = cdf[values]
    model_before = np.where(values > 0, cdf[np.maximum(values - 1, 0)], 0.0)
    return max(np.max(np.abs(at - model_at)), np.max(np.abs(before - model_before)))


def main():
    with open(sys.argv[1]) as f:
        lines = f.read().split("\n")
    offsets, locked, decoys = numbers(lines[0]), numbers(lines[1]), numbers(lines[2])
    m = gamma_model.model(offsets)
    n = int(offsets[len(offsets) - gamma_model.SPENDABLE_AGE])
    if len(decoys) == 0 or decoys.min() < 0 or decoys.max() >= n:
        print("decoys outside [0, %d)" % n)
        return 1
    pmf = np.diff(np.concatenate(([0.0], m.cdf(np.arange(n)))))
    usable = np.ones(n, dtype=bool)
    usable[locked[locked < n]] = False
    if np.isin(decoys, locked).any():
        print("a locked output among the decoys")
        return 1
    pmf = np.where(usable, pmf, 0.0)
    cdf = np.cumsum(pmf / pmf.sum())
    critical = stats.kstwo.ppf(1 - ALPHA, len(decoys))
    d = ks_against(decoys, cdf)
    rng = np.random.default_rng(0x6465636f79)
    uniform = rng.choice(np.flatnonzero(usable), size=len(decoys))
    u = ks_against(uniform, cdf)
    verdict = "decoys fit, uniform refused" if d < critical < u else "decoys do not tell"
    print(verdict)
    print("%d decoys over %d outputs, %d locked: KS distance %.6f, uniform %.6f, critical %.6f" %
          (len(decoys), n, int((~usable).sum()), d, u, critical))
    return 0


if __name__ == "__main__":
    sys.exit(main())
