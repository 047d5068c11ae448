#!/usr/bin/python3
"""Retarget cases computed with Python's unbounded integers.

Writes one case a line:
  <form> <target> <count> <timestamps...> <count> <cumulative difficulties in hex...> <expected in hex>
form is "std" (128-bit standard), "fast" (the 60/50 form) or "std64" (64-bit standard).
Run: /usr/bin/python3 retarget_vectors.py > retarget_vectors.txt
"""
import random
import sys

M128 = (1 << 128) - 1
M64 = (1 << 64) - 1


def window(n, w):
    if n <= w:
        return 0, n
    b = (n - w + 1) // 2
    return b, b + w


def core(t, k, w, s, mask):
    t = sorted(t)
    b, e = window(len(t), w)
    span = t[e - 1] - t[b] or 1
    work = (k[e - 1] - k[b]) & mask
    return work, span


def standard(t, k, s):
    if len(t) != len(k):
        return 0
    t, k = t[:720], k[:720]
    if len(t) <= 1:
        return 1
    work, span = core(t, k, 600, s, M128)
    r = (work * s + span - 1) // span
    return r if r <= M128 else 0


def standard64(t, k, s):
    if len(t) != len(k):
        return 0
    t, k = t[:720], k[:720]
    if len(t) <= 1:
        return 1
    work, span = core(t, k, 600, s, M64)
    p = work * s
    if p > M64 or p + span - 1 > M64:
        return 0
    return (p + span - 1) // span


def fast(t, k, s):
    if len(t) != len(k):
        return 0
    t, k = t[-60:], k[-60:]
    if s == 0:
        return 0
    if len(t) <= 1:
        return 1
    if any(k[i] <= k[i - 1] for i in range(1, len(k))):
        return 0
    work, span = core(t, k, 50, s, M128)
    r = (work * s + span - 1) // span
    return r if r <= M128 else 0


FORMS = {"std": (standard, M128), "fast": (fast, M128), "std64": (standard64, M64)}


def chain(rng, n, mask, step_bits, start=0, jitter=0, equal_at=None):
    ts, cds = [], []
    t, c = 1789516800 + rng.randrange(1 << 20), start
    for i in range(n):
        t += rng.randrange(0, 180)
        ts.append(max(0, t + (rng.randrange(-jitter, jitter + 1) if jitter else 0)))
        if equal_at is None or i != equal_at:
            c = (c + rng.randrange(1, 1 << step_bits)) & mask
        cds.append(c)
    return ts, cds


def emit(out, form, s, ts, cds):
    fn, _ = FORMS[form]
    out.append("%s %d %d %s %d %s %x" % (form, s, len(ts), " ".join(map(str, ts)), len(cds),
                                         " ".join("%x" % c for c in cds), fn(ts, cds, s)))


def main():
    rng = random.Random(20261215)
    out = []
    sizes = [0, 1, 2, 3, 49, 50, 51, 59, 60, 61, 100, 599, 600, 601, 602, 719, 720, 721, 735, 800]
    for form, (_, mask) in FORMS.items():
        for n in sizes:
            for step_bits in (8, 40, 63, 100):
                if form == "std64" and step_bits > 56:
                    continue
                ts, cds = chain(rng, n, mask, step_bits, jitter=rng.choice((0, 0, 300)))
                emit(out, form, 60, ts, cds)
        # all timestamps equal: span 1
        ts = [1789516800] * 30
        _, cds = chain(rng, 30, mask, 20)
        emit(out, form, 60, ts, cds)
        # equal consecutive cumulative difficulties
        ts, cds = chain(rng, 40, mask, 20, equal_at=17)
        emit(out, form, 60, ts, cds)
        # wrap of the cumulative difficulty across the window
        ts, cds = chain(rng, 100, mask, 30, start=mask - (1 << 33))
        emit(out, form, 60, ts, cds)
        # products too large for the result
        ts = list(range(1789516800, 1789516800 + 10))
        cds = [0] + [mask - 9 + i for i in range(1, 10)]
        emit(out, form, 1 << 63, ts, cds)
        emit(out, form, M64, ts, cds)
        # targets 0 and 1
        ts, cds = chain(rng, 70, mask, 20)
        emit(out, form, 0, ts, cds)
        emit(out, form, 1, ts, cds)
        # unequal lengths
        ts, cds = chain(rng, 10, mask, 20)
        emit(out, form, 60, ts, cds[:9])
        emit(out, form, 60, ts[:1], cds[:0])
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
