#!/usr/bin/python3
"""Emission answers in Python's unbounded integers, one command a line on stdin:
  reward <generated>                      base reward of the next block
  money <amount>                          the amount as the node prints money (8 decimals)
  advance <mined> <staked> <reserved> <safety> <major version>
                                          the counters after one alternative block, or "fail"
"""
import sys

FIRST = 1500000000000000
CAP = 8500000000000000
BUDGET = 20000000000000000
ERA0 = 2000000000
PER_ERA = 2125000
ERAS = 31
SAFETY = 75000000
U64 = (1 << 64) - 1


def era_reward(mined):
    # Era e pays ERA0 / 2^e per block for PER_ERA blocks; the remainder closes the cap.
    paid = 0
    for e in range(ERAS):
        r = ERA0 >> e
        if mined < paid + r * PER_ERA:
            return min(r, CAP - mined)
        paid += r * PER_ERA
    return CAP - mined


def reward(generated):
    if generated == 0:
        return FIRST
    m = generated - FIRST
    return 0 if m == CAP else era_reward(m)


def advance(c, version):
    mined, staked, reserved, safety = c
    if mined > CAP or staked > BUDGET or reserved > BUDGET - staked:
        return None
    if mined < CAP:
        return (mined + era_reward(mined), staked, reserved, safety)
    if version == 17:
        if safety + SAFETY > U64:
            return None
        safety += SAFETY
    return (mined, staked, reserved, safety)


def main():
    out = []
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        if w[0] == "reward":
            out.append(str(reward(int(w[1]))))
        elif w[0] == "money":
            a = int(w[1])
            out.append("%d.%08d" % divmod(a, 10 ** 8))
        elif w[0] == "advance":
            r = advance(tuple(int(x) for x in w[1:5]), int(w[5]))
            out.append("fail" if r is None else " ".join(str(x) for x in r))
        else:
            raise SystemExit("unknown command " + w[0])
    sys.stdout.write("".join(s + "\n" for s in out))


main()
