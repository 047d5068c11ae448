#!/usr/bin/python3
"""Expected answers of the blockchain manager, computed with Python's unbounded integers.

Reads commands from stdin, one a line, and prints one answer a line (decimal):
  chain <n>                 then n lines "<timestamp> <cumulative difficulty>" for heights 0..n-1
  fast_from <height>        the fast formula prices blocks at this height and above
  next <H>                  difficulty of the block at chain height H on the main chain
  alt <height> <s>          then s lines "<timestamp> <cumulative difficulty>": an alternative
                            chain from its split point upward; the block priced is at <height>
  recalc <start>            the cumulative difficulties from start to the top, one a line,
                            recomputed from the chain's timestamps
  weights <version> <window> <n> then n lines "<weight> <long-term weight>" of heights 0..n-1:
                            prints the effective median, the limit and the long-term weights
                            given to the next block for 100000 and 900000
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "zazorededa_basic"))
from retarget_vectors import standard, fast  # noqa: E402

WINDOW = 735
TARGET = 60


def median(v):
    v = sorted(v)
    n = len(v)
    if n == 0:
        return 0
    if n % 2:
        return v[n // 2]
    return (v[n // 2 - 1] + v[n // 2]) // 2


def min_weight(version):
    return 20000 if version <= 1 else 60000 if version <= 4 else 300000


def formula(height, fast_from, ts, cds):
    return fast(ts, cds, TARGET) if height >= fast_from else standard(ts, cds, TARGET)


def main():
    lines = iter(sys.stdin.read().split("\n"))
    chain = []
    fast_from = 1 << 70
    out = []
    for line in lines:
        if not line.strip():
            continue
        w = line.split()
        if w[0] == "chain":
            chain = [tuple(int(x) for x in next(lines).split()) for _ in range(int(w[1]))]
        elif w[0] == "fast_from":
            fast_from = int(w[1])
        elif w[0] == "next":
            h = int(w[1])
            blocks = [chain[i] for i in range(max(1, h - WINDOW), h)]
            out.append(formula(h, fast_from, [b[0] for b in blocks], [b[1] for b in blocks]))
        elif w[0] == "alt":
            h, s = int(w[1]), int(w[2])
            alt = [tuple(int(x) for x in next(lines).split()) for _ in range(s)]
            if s >= WINDOW:
                blocks = alt[-WINDOW:]
            else:
                stop = h - s  # the first alternative height
                start = max(1, stop + s - WINDOW)
                blocks = [chain[i] for i in range(start, stop)] + alt
            out.append(formula(h, fast_from, [b[0] for b in blocks], [b[1] for b in blocks]))
        elif w[0] == "recalc":
            start = int(w[1])
            cds = [c for _, c in chain]
            last = cds[start - 1] if start >= 1 else 0
            if start == 1:
                last = 1
            for h in range(start, len(chain)):
                lo = max(1, h - WINDOW)
                ts = [chain[i][0] for i in range(lo, h)]
                win = [cds[i] for i in range(lo, h)]
                c = formula(h, fast_from, ts, win) + last
                cds[h] = c
                out.append(c)
                last = c
        elif w[0] == "weights":
            version, window, n = int(w[1]), int(w[2]), int(w[3])
            rows = [tuple(int(x) for x in next(lines).split()) for _ in range(n)]
            short = median([r[0] for r in rows[-100:]])
            floor = min_weight(version)
            if version < 10:
                m = short
                e = None
            else:
                k = min(window, n)
                e = max(300000, median([r[1] for r in rows[n - k:]]))
                if version >= 15:
                    m = min(max(e, short), 50 * e)
                else:
                    m = min(max(300000, short), 50 * e)
            m = max(m, floor)
            out.append(m)
            out.append(2 * m)
            for bw in (100000, 900000):
                if version < 10:
                    out.append(bw)
                elif version >= 15:
                    out.append(min(max(bw, e * 10 // 17), e + e * 7 // 10))
                else:
                    out.append(min(bw, e + e * 2 // 5))
        else:
            raise SystemExit("unknown command " + w[0])
    sys.stdout.write("".join("%d\n" % v for v in out))


if __name__ == "__main__":
    main()
