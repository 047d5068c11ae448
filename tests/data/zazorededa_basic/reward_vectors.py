#!/usr/bin/python3
"""Base rewards of the emission schedule, from era sums in Python integers.

Lines: "generated <coins> <reward or -1>" (no counters, weight within the limit)
and "counters <original_mined> <staking_issued> <staking_reserved> <safety_issued> <reward or -1>"
(version 17). -1 means the block is refused.
Run: /usr/bin/python3 reward_vectors.py > reward_vectors.txt
"""
import random

FIRST = 1500000000000000
CAP = 8500000000000000
ERA_BLOCKS = 2125000
ERAS = 31
SAFETY = 75000000
STAKE = 20000000000000000
M64 = (1 << 64) - 1

# Mined amount at the start of each era, and at the end of the last one.
STARTS = [0]
for k in range(ERAS):
    STARTS.append(STARTS[-1] + ERA_BLOCKS * (2000000000 >> k))


def era_reward(m):
    for k in range(ERAS):
        if STARTS[k] <= m < STARTS[k + 1]:
            return min(2000000000 >> k, CAP - m)
    return CAP - m


def by_generated(g):
    if g == 0:
        return FIRST
    m = (g - FIRST) & M64
    if m > CAP:
        return -1
    return 0 if m == CAP else era_reward(m)


def by_counters(om, si, sr, sf):
    if om > CAP or si > STAKE or sr > STAKE - si:
        return -1
    if om == CAP:
        return SAFETY if sf + SAFETY <= M64 else -1
    return era_reward(om)


def main():
    rng = random.Random(20261215)
    gen = {0, 1, FIRST - 1, FIRST, FIRST + 1, FIRST + CAP, FIRST + CAP - 1, FIRST + CAP + 1, M64,
           5749999999999999, 5750000000000000, FIRST + 8499999972375000}
    mined = {0, CAP, CAP - 1, 8499999972375000, 8499999972374999}
    for s in STARTS:
        for d in (-1, 0, 1):
            if 0 <= s + d <= CAP:
                mined.add(s + d)
    for _ in range(300):
        mined.add(rng.randrange(0, CAP + 1))
        mined.add(CAP - rng.randrange(0, 1 << 40))
    for m in mined:
        gen.add(FIRST + m)
    for g in sorted(gen):
        print("generated %d %d" % (g, by_generated(g)))
    for m in sorted(mined):
        print("counters %d 0 0 0 %d" % (m, by_counters(m, 0, 0, 0)))
    for args in ((CAP, 0, 0, M64 - 75000001), (CAP, 0, 0, M64 - 75000000 + 1), (CAP, 0, 0, 0),
                 (CAP + 1, 0, 0, 0), (0, STAKE, 1, 0), (0, STAKE, 0, 0), (0, STAKE + 1, 0, 0),
                 (0, 0, STAKE, 0), (0, 1, STAKE, 0), (5, 7 * 10**15, 13 * 10**15, 0)):
        print("counters %d %d %d %d %d" % (args + (by_counters(*args),)))


if __name__ == "__main__":
    main()
