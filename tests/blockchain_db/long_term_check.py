#!/usr/bin/python3
"""Recomputes the long-term block weights of an upgraded store from its block weights
and block versions, and compares them with the stored ones.

Up to the first block of a major version above 9 the long-term weight is the block
weight; from it on, it is the block weight capped at m + 2m/5, where m is the median of
the last (at most 100000) long-term weights, raised to at least 300000. Naive median:
the middle value of the sorted window, the rounded-down mean of the two middle values
for an even count, 0 for none."""
import struct
import sys

import lmdb


def median(values):
    if not values:
        return 0
    s = sorted(values)
    n = len(s)
    if n % 2:
        return s[n // 2]
    return (s[n // 2 - 1] + s[n // 2]) // 2


def main(folder):
    env = lmdb.open(folder, readonly=True, lock=False, max_dbs=64)
    info = env.open_db(b"block_info", create=False, dupsort=True)
    blocks = env.open_db(b"blocks", create=False)
    window = []
    in_force = False
    capped = 0
    with env.begin() as txn:
        for n, (_, v) in enumerate(txn.cursor(db=info).iternext()):
            height, weight = struct.unpack_from("<Q", v, 0)[0], struct.unpack_from("<Q", v, 24)[0]
            stored = struct.unpack_from("<Q", v, 88)[0]
            if not in_force and txn.get(struct.pack("<Q", height), db=blocks)[0] > 9:
                in_force = True
            want = weight
            if in_force:
                m = max(median(window[-100000:]), 300000)
                want = min(weight, m + 2 * m // 5)
            window.append(want)
            capped += want < weight
            if stored != want:
                print("long-term weight of %d: stored %d, expected %d" % (height, stored, want))
                return 1
    print("long-term ok: %d records, %d capped" % (len(window), capped))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
