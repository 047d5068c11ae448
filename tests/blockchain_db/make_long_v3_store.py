#!/usr/bin/python3
"""Makes a store of layout version 3 with many 80-byte block_info records and, under each
height, a stand-in block blob that only its leading version byte makes meaningful (1 for
the genesis, 16 after): enough records for the long-term weight window of the upgrade to 4
to fill and drop its oldest weights.

usage: make_long_v3_store.py <empty current store> <new folder> <records>

Block weights rise along the chain, so the median of the window moves as it slides."""
import os
import struct
import sys

import lmdb


def weight(height):
    return 100000 + (height * 7919) % 200000 + (height // 1000) * 10000


def main(src, dst, records):
    os.makedirs(dst, exist_ok=True)
    lmdb.open(src, readonly=True, lock=False, max_dbs=64).copy(dst)
    env = lmdb.open(dst, max_dbs=64, map_size=1 << 30)
    with env.begin(write=True) as txn:
        blocks = env.open_db(b"blocks", txn=txn, create=False)
        for h in range(records):
            txn.put(struct.pack("<Q", h), (b"\x01\x01" if h == 0 else b"\x10\x10") + bytes(6), db=blocks, append=True)
        old = env.open_db(b"block_info", txn=txn, create=False)
        txn.drop(old, delete=True)
        info = env.open_db(b"block_info", txn=txn, dupsort=True, integerkey=True, dupfixed=True, integerdup=True)
        cur = txn.cursor(db=info)
        for h in range(records):
            rec = struct.pack("<QQQQQ", h, 1700000000 + h, h * 1000, weight(h), h + 1)
            rec += struct.pack("<Q", h) * 4 + struct.pack("<Q", h)
            cur.put(bytes(8), rec)
        props = env.open_db(b"properties", txn=txn, create=False)
        txn.put(b"version\0", struct.pack("<I", 3), db=props)
    env.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], int(sys.argv[3])))
