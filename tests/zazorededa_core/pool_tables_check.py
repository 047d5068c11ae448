#!/usr/bin/python3
"""Reads the pool tables of a chain store folder with python3-lmdb and prints
"meta <n> blobs <m> orphans <k> bad <b>": record counts, blobs without a record, and
records whose fixed fields are out of range (192 bytes, indicators 0 or 1, zero tail)."""
import struct
import sys

import lmdb

META = struct.Struct("<32s32sQQQQQQBBBB76s")

env = lmdb.open(sys.argv[1], readonly=True, lock=False, max_dbs=64, subdir=True)
meta_db = env.open_db(b"txpool_meta", create=False)
blob_db = env.open_db(b"txpool_blob", create=False)
with env.begin() as txn:
    metas = {bytes(k): bytes(v) for k, v in txn.cursor(db=meta_db)}
    blobs = {bytes(k): bytes(v) for k, v in txn.cursor(db=blob_db)}
bad = 0
for key, value in metas.items():
    if len(key) != 32 or len(value) != 192:
        bad += 1
        continue
    fields = META.unpack(value)
    kept, relayed, no_relay, flags, tail = fields[8:]
    if kept > 1 or relayed > 1 or no_relay > 1 or flags & 0xe0 or tail != bytes(76) or key not in blobs:
        bad += 1
orphans = sum(1 for k in blobs if k not in metas)
print("meta %d blobs %d orphans %d bad %d" % (len(metas), len(blobs), orphans, bad))
