#!/usr/bin/python3
"""Judges the gamma picker's picks against a model built on scipy.stats.gamma.

  gamma_model.py <gamma_pick_driver>

The driver writes 100,000 picks over a synthetic chain (600,000 blocks of 60 s, 10 RingCT
outputs per block before the last year, 1 after). The model gives the exact distribution
of a picked index: log-age ~ gamma(shape, scale); ages of at most 600 s are replaced by a
whole number of seconds below 900, older ones lose 600 s; the age over the average time
per output of the last 525,600 blocks counts outputs back from the newest one at least 10
blocks old; the pick is uniform within the block holding that output. The
Kolmogorov-Smirnov distance must stay below the alpha = 0.001 critical value for the
right model, and exceed it for three wrong ones, so the test shows it can tell.
"""
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from scipy import stats

DRIVER = None
PICKS = 100000
ALPHA = 0.001
BLOCKS = 600000
YEAR_BLOCKS = 525600
SPENDABLE_AGE = 10
SHAPE = 19.28
SCALE = 1 / 1.61


def synthetic_offsets():
    counts = np.ones(BLOCKS, dtype=np.int64)
    counts[:BLOCKS - YEAR_BLOCKS] = 10
    return np.cumsum(counts)


def window_average(offsets):
    size = len(offsets)
    blocks = min(size, YEAR_BLOCKS)
    outputs = int(offsets[-1]) - (int(offsets[size - 1 - blocks]) if blocks < size else 0)
    return 60.0 * blocks / outputs


def whole_chain_average(offsets):
    return 60.0 * len(offsets) / int(offsets[-1])


def age_cdf(t, shape, scale, young_rule):
    """P(adjusted age < t) for an array of t."""
    t = np.asarray(t, dtype=np.float64)
    out = np.zeros_like(t)
    pos = t > 0
    tp = t[pos]
    if young_rule:
        g600 = stats.gamma.cdf(np.log(600.0), a=shape, scale=scale)
        older = stats.gamma.cdf(np.log(tp + 600.0), a=shape, scale=scale) - g600
        younger = g600 * np.minimum(np.ceil(tp), 900.0) / 900.0
        out[pos] = older + younger
    else:
        out[pos] = stats.gamma.cdf(np.log(tp), a=shape, scale=scale)
    return out


class model:
    """Distribution of a valid pick's index under one set of rules."""

    def __init__(self, offsets, shape=SHAPE, scale=SCALE, young_rule=True, average=window_average):
        size = len(offsets)
        searchable = size - SPENDABLE_AGE + 1
        self.offsets = offsets[:searchable]
        n = int(self.offsets[-1])
        avg = average(offsets)
        first = np.concatenate(([0], self.offsets[:-1]))
        self.first = first
        self.count = self.offsets - first

        def idx_at_most(k):  # P(idx <= k) for an array of k
            k = np.asarray(k, dtype=np.float64)
            return np.where(k < 0, 0.0, age_cdf((k + 1) * avg, shape, scale, young_rule))

        # Block b takes the targets (first_b, offsets_b], block 0 also target 0;
        # idx = n - 1 - target.
        hi = n - 1 - (first + 1)
        hi[0] = n - 1
        lo = n - 1 - self.offsets
        p_block = idx_at_most(hi) - idx_at_most(lo - 1)
        valid = idx_at_most(n - 1)
        self.p_block = p_block / valid
        self.cum_before = np.concatenate(([0.0], np.cumsum(self.p_block)[:-1]))

    def cdf(self, j):
        """P(pick <= j) for an array of indices."""
        j = np.asarray(j, dtype=np.int64)
        out = np.zeros(j.shape, dtype=np.float64)
        ok = j >= 0
        b = np.searchsorted(self.offsets, j[ok], side="right")
        b = np.minimum(b, len(self.offsets) - 1)
        inside = np.clip(j[ok] - self.first[b] + 1, 0, self.count[b]) / np.maximum(self.count[b], 1)
        out[ok] = self.cum_before[b] + self.p_block[b] * inside
        return out


def ks_distance(picks, m):
    values, counts = np.unique(picks, return_counts=True)
    n = len(picks)
    at = np.cumsum(counts) / n
    before = at - counts / n
    return max(np.max(np.abs(at - m.cdf(values))), np.max(np.abs(before - m.cdf(values - 1))))


class gamma_picks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory(prefix="tavrel-gamma-") as d:
            path = os.path.join(d, "picks.txt")
            subprocess.run([DRIVER, str(PICKS), path], check=True, timeout=1200)
            with open(path) as f:
                lines = f.read().split("\n")
        assert lines[-1] == "" and lines[-2].startswith("bad "), lines[-3:]
        cls.picks = np.array([int(x) for x in lines[:-2]], dtype=np.int64)
        cls.offsets = synthetic_offsets()
        cls.critical = stats.kstwo.ppf(1 - ALPHA, PICKS)

    def test_sample_size_and_range(self):
        self.assertEqual(PICKS, len(self.picks))
        spendable = int(self.offsets[BLOCKS - SPENDABLE_AGE])
        self.assertTrue((self.picks >= 0).all() and (self.picks < spendable).all())

    def test_matches_the_model(self):
        d = ks_distance(self.picks, model(self.offsets))
        print("KS distance %.6f, critical %.6f" % (d, self.critical))
        self.assertLess(d, self.critical)

    def test_wrong_models_are_told_apart(self):
        wrong = {
            "shape 19.0": model(self.offsets, shape=19.0),
            "no 600 s rule": model(self.offsets, young_rule=False),
            "whole-chain average": model(self.offsets, average=whole_chain_average),
        }
        for what, m in wrong.items():
            with self.subTest(what):
                d = ks_distance(self.picks, m)
                print("%s: KS distance %.6f" % (what, d))
                self.assertGreater(d, self.critical)


if __name__ == "__main__":
    DRIVER = sys.argv.pop(1)
    unittest.main(verbosity=2)
