#!/usr/bin/python3
"""Recomputes the long-term block weights of an upgraded store from its block weights
and block versions, and compares them with the stored ones.

Up to the first block of a major version above 9 the long-term weight is the block
weight; from it on, it is the block weight capped at m + 2m/5, where m is the median of
the last (at most 100000) long-term weights, raised to at least 300000. The median is
read off the window kept sorted: the middle value, the rounded-down mean of the two middle
values for an even count, 0 for none."""
import bisect
import struct
import sys
from collections import deque

import lmdb


def median(ordered):
    """Median of an already sorted list."""
    n = len(ordered)
    if n == 0:
        return 0
    if n % 2:
        return ordered[n // 2]
    return (ordered[n // 2 - 1] + ordered[n // 2]) // 2


def main(folder):
    env = lmdb.open(folder, readonly=True, lock=False, max_dbs=64)
    info = env.open_db(b"block_info", create=False, dupsort=True)
    blocks = env.open_db(b"blocks", create=False)
    window = deque()
    ordered = []
    in_force = False
    capped = 0
    n = -1
    with env.begin() as txn:
        for n, (_, v) in enumerate(txn.cursor(db=info).iternext()):
            height, weight = struct.unpack_from("<Q", v, 0)[0], struct.unpack_from("<Q", v, 24)[0]
            stored = struct.unpack_from("<Q", v, 88)[0]
            if not in_force and txn.get(struct.pack("<Q", height), db=blocks)[0] > 9:
                in_force = True
            want = weight
            if in_force:
                m = max(median(ordered), 300000)
                want = min(weight, m + 2 * m // 5)
            window.append(want)
            bisect.insort(ordered, want)
            if len(window) > 100000:
                del ordered[bisect.bisect_left(ordered, window.popleft())]
            capped += want < weight
            if stored != want:
                print("long-term weight of %d: stored %d, expected %d" % (height, stored, want))
                return 1
    print("long-term ok: %d records, %d capped" % (n + 1, capped))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
