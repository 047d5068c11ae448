#!/usr/bin/python3
"""Checks a chain store folder against the table list: names, flags, version record."""
import struct
import sys

import lmdb

CREATE_INT = ("blocks", "txs", "txs_pruned", "txs_prunable", "tx_outputs", "hf_versions")
DUPFIXED = ("block_info", "block_heights", "txs_prunable_hash", "txs_prunable_tip",
            "tx_indices", "output_txs", "output_amounts", "spent_keys")
PLAIN = ("txpool_meta", "txpool_blob", "alt_blocks", "properties",
         "tvrl_policy_states_v1", "tvrl_policy_locks_v1", "tvrl_policy_undo_v1")


def main(folder):
    env = lmdb.open(folder, readonly=True, max_dbs=32, lock=False)
    with env.begin() as txn:
        names = sorted(k.decode() for k, _ in txn.cursor())
    expected = sorted(CREATE_INT + DUPFIXED + PLAIN)
    if names != expected:
        print("tables differ:", names)
        return 1
    for name in names:
        db = env.open_db(name.encode(), create=False)
        with env.begin() as txn:
            flags = txn.stat(db)  # touch it
            flags = db.flags(txn)
        want_int = name in CREATE_INT or name in DUPFIXED
        want_dup = name in DUPFIXED
        if bool(flags["integerkey"]) != want_int or bool(flags["dupsort"]) != want_dup \
                or bool(flags["dupfixed"]) != want_dup:
            print("flags of", name, flags)
            return 1
    props = env.open_db(b"properties", create=False)
    with env.begin(db=props) as txn:
        v = txn.get(b"version\0")
    if v is None or struct.unpack("<I", v)[0] != 5 or len(v) != 4:
        print("version record", v)
        return 1
    print("schema ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
