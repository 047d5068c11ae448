#!/usr/bin/python3
"""Turns a copy of a current chain store (layout version 5) into a store of an older
layout version (0 to 4), rewriting the tables whose layout differs in that version.

usage: make_old_store.py <current store> <new folder> <version> [heavy]

With "heavy", block_info gets block weights of 200,000 to 600,000 instead of the stored
ones, so that the long-term weights of a later upgrade are capped by their median.

Python has none of the store's comparators, so every old table is made with flags whose
built-in order equals the one the old layout used: integer keys for heights and ids,
reverse keys for 32-byte hashes and little-endian heights without the integer flag,
integer duplicates for block records that start with their height."""
import os
import struct
import sys

import lmdb

MAP_SIZE = 1 << 30


def u64(b, off=0):
    return struct.unpack_from("<Q", b, off)[0]


def q(n):
    return struct.pack("<Q", n)


def all_items(txn, db):
    return [(bytes(k), bytes(v)) for k, v in txn.cursor(db=db).iternext(keys=True, values=True)]


def drop(env, txn, name):
    db = env.open_db(name.encode(), txn=txn, create=False)
    txn.drop(db, delete=True)


def has_table(txn, name):
    return txn.get(name.encode()) is not None


def dup_table(env, txn, name):
    return env.open_db(name.encode(), txn=txn, dupsort=True, integerkey=True, dupfixed=True, integerdup=True)


def block_info_records(env, txn):
    db = env.open_db(b"block_info", txn=txn, create=False, dupsort=True)
    return [v for _, v in all_items(txn, db)]


def heavy_weight(height):
    return 200000 + (height * 7919) % 400001


def narrow_block_info(env, txn, version, heavy=False):
    """block_info as the 72-, 80- or 88-byte records of versions 2, 3 and 4."""
    records = block_info_records(env, txn)
    drop(env, txn, "block_info")
    db = dup_table(env, txn, "block_info")
    for r in records:
        if r[40:48] != bytes(8):
            raise SystemExit("a cumulative difficulty above 64 bits does not fit the old layout")
        if heavy:
            r = r[0:24] + q(heavy_weight(u64(r, 0))) + r[32:]
        old = r[0:40] + r[48:80]                 # version 2: the hash follows the difficulty
        if version >= 3:
            old += r[80:88]                      # cumulative RingCT output count
        if version >= 4:
            old += r[88:96]                      # long-term weight
        txn.put(bytes(8), old, db=db)


def whole_txs(env, txn):
    """(id, hash, whole blob) of every stored transaction, by id."""
    pruned = dict(all_items(txn, env.open_db(b"txs_pruned", txn=txn, create=False)))
    prunable = dict(all_items(txn, env.open_db(b"txs_prunable", txn=txn, create=False)))
    hashes = {}
    for _, v in all_items(txn, env.open_db(b"tx_indices", txn=txn, create=False, dupsort=True)):
        hashes[u64(v, 32)] = v[0:32]
    out = []
    for key in sorted(pruned, key=u64):
        out.append((u64(key), hashes[u64(key)], pruned[key] + prunable.get(key, b"")))
    return out


def to_v1(env, txn):
    """Whole transaction blobs in txs under their ids; no split tables yet."""
    txs = whole_txs(env, txn)
    drop(env, txn, "txs")
    db = env.open_db(b"txs", txn=txn, integerkey=True)
    for tx_id, _, blob in txs:
        txn.put(q(tx_id), blob, db=db, append=True)
    for name in ("txs_pruned", "txs_prunable", "txs_prunable_hash", "txs_prunable_tip"):
        if has_table(txn, name):
            drop(env, txn, name)


def to_v0(env, txn):
    """Per-field block tables, hash-keyed indices and the old output indices."""
    txs = whole_txs(env, txn)
    info = block_info_records(env, txn)
    heights = all_items(txn, env.open_db(b"block_heights", txn=txn, create=False, dupsort=True))
    forks = all_items(txn, env.open_db(b"hf_versions", txn=txn, create=False))
    outputs = all_items(txn, env.open_db(b"output_txs", txn=txn, create=False, dupsort=True))
    keys = all_items(txn, env.open_db(b"spent_keys", txn=txn, create=False, dupsort=True))
    tx_rows = all_items(txn, env.open_db(b"tx_indices", txn=txn, create=False, dupsort=True))

    for name in ("block_info", "block_heights", "hf_versions", "txs", "txs_pruned", "txs_prunable",
                 "txs_prunable_hash", "txs_prunable_tip", "tx_indices", "tx_outputs", "output_txs",
                 "output_amounts", "spent_keys"):
        if has_table(txn, name):
            drop(env, txn, name)

    db = env.open_db(b"block_heights", txn=txn, reverse_key=True)
    for _, v in heights:
        txn.put(v[0:32], v[32:40], db=db)

    coins = env.open_db(b"block_coins", txn=txn, integerkey=True)
    diffs = env.open_db(b"block_diffs", txn=txn, integerkey=True)
    hashes = env.open_db(b"block_hashes", txn=txn, integerkey=True)
    sizes = env.open_db(b"block_sizes", txn=txn, integerkey=True)
    stamps = env.open_db(b"block_timestamps", txn=txn, integerkey=True)
    for r in info:  # the 72-byte records of version 2
        h = u64(r, 0)
        txn.put(q(h), r[16:24], db=coins, append=True)
        txn.put(q(h), r[32:40], db=diffs, append=True)
        txn.put(q(h), r[40:72], db=hashes, append=True)
        weight = u64(r, 24)
        # Old stores kept some sizes in four bytes.
        size = struct.pack("<I", weight) if h % 2 == 0 and weight < 1 << 32 else q(weight)
        txn.put(q(h), size, db=sizes, append=True)
        txn.put(q(h), r[8:16], db=stamps, append=True)

    db = env.open_db(b"hf_versions", txn=txn, reverse_key=True)
    for k, v in forks:
        txn.put(k, v, db=db)

    db = env.open_db(b"txs", txn=txn, reverse_key=True)
    for _, tx_hash, blob in txs:
        txn.put(tx_hash, blob, db=db)

    # The old indices are never read again, only deleted: plausible rows are enough.
    tx_heights = env.open_db(b"tx_heights", txn=txn, reverse_key=True)
    tx_unlocks = env.open_db(b"tx_unlocks", txn=txn, reverse_key=True)
    tx_outputs = env.open_db(b"tx_outputs", txn=txn, reverse_key=True)
    for _, v in tx_rows:
        txn.put(v[0:32], v[48:56], db=tx_heights)
        txn.put(v[0:32], v[40:48], db=tx_unlocks)
        txn.put(v[0:32], v[32:40], db=tx_outputs)
    output_txs = env.open_db(b"output_txs", txn=txn, integerkey=True)
    output_indices = env.open_db(b"output_indices", txn=txn, integerkey=True)
    output_keys = env.open_db(b"output_keys", txn=txn, integerkey=True)
    output_amounts = env.open_db(b"output_amounts", txn=txn, integerkey=True)
    for _, v in outputs:
        txn.put(v[0:8], v[8:40], db=output_txs, append=True)
        txn.put(v[0:8], v[40:48], db=output_indices, append=True)
        txn.put(v[0:8], v[8:40], db=output_keys, append=True)
        txn.put(v[0:8], v[40:48], db=output_amounts, append=True)
    spent = env.open_db(b"spent_keys", txn=txn, reverse_key=True)
    for _, v in keys:
        txn.put(v, b"\x01", db=spent)


def main(src, dst, version, heavy=False):
    if version not in range(5):
        raise SystemExit("version must be 0 to 4")
    os.makedirs(dst, exist_ok=True)
    lmdb.open(src, readonly=True, lock=False, max_dbs=64).copy(dst)
    env = lmdb.open(dst, max_dbs=64, map_size=MAP_SIZE)
    with env.begin(write=True) as txn:
        narrow_block_info(env, txn, max(version, 2), heavy)
        if version == 1:
            to_v1(env, txn)
        if version == 0:
            to_v0(env, txn)
        props = env.open_db(b"properties", txn=txn, create=False)
        txn.put(b"version\0", struct.pack("<I", version), db=props)
    env.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:] == ["heavy"]))
