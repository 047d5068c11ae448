#!/usr/bin/python3
"""Checks a chain store folder against the table list: names, flags, version record,
and decodes the pool and alternative-block records by their byte layout."""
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
    problem = check_pool(env) or check_alt_blocks(env)
    if problem:
        print(problem)
        return 1
    print("schema ok")
    return 0


# Pool record: 192 bytes; offsets 112/114 are 0-or-1 indicators, byte 115 holds five
# flag bits (0 double spend, 1 pruned, 2 local, 3 embargoed, 4 forwarding), 116.. zero.
POOL_META = struct.Struct("<32s32sQQQQQQBBBB76s")


def check_pool(env):
    meta_db = env.open_db(b"txpool_meta", create=False)
    blob_db = env.open_db(b"txpool_blob", create=False)
    count = 0
    with env.begin() as txn:
        for key, value in txn.cursor(db=meta_db):
            count += 1
            if len(key) != 32 or len(value) != 192:
                return "txpool_meta record size %d/%d" % (len(key), len(value))
            (_, _, _, _, _, _, _, _, kept, relayed, no_relay, flags, reserved) = POOL_META.unpack(value)
            if kept > 1 or relayed > 1 or no_relay > 1 or flags & 0xe0 or reserved != bytes(76):
                return "txpool_meta fields out of range"
            indicators = kept + no_relay + sum((flags >> b) & 1 for b in (2, 3, 4))
            if indicators > 1:
                return "txpool_meta with %d relay indicators" % indicators
            if txn.get(key, db=blob_db) is None:
                return "txpool_meta without blob"
    print("txpool_meta %d records" % count)
    return None


ALT_HEADER = struct.Struct("<QQQQQ")
OFFLINE_MARKER = b"\0TVRLALT\x01"


def read_field(rest):
    """One varint-framed field; None when malformed."""
    length, shift, used = 0, 0, 0
    while True:
        if used >= len(rest) or (used > 0 and rest[used] == 0) or used > 9:
            return None
        byte = rest[used]
        length |= (byte & 0x7f) << shift
        shift += 7
        used += 1
        if not byte & 0x80:
            break
    if length == 0 or length >= 1 << 64 or length > len(rest) - used:
        return None
    return rest[used:used + length], rest[used + length:]


def check_alt_blocks(env):
    db = env.open_db(b"alt_blocks", create=False)
    count = offline = 0
    with env.begin() as txn:
        for key, value in txn.cursor(db=db):
            count += 1
            if len(key) != 32 or len(value) < ALT_HEADER.size:
                return "alt_blocks record size %d/%d" % (len(key), len(value))
            ALT_HEADER.unpack_from(value)
            payload = value[ALT_HEADER.size:]
            if len(payload) > 8 and payload[:9] == OFFLINE_MARKER:
                offline += 1
                rest = payload[9:]
                fields = 0
                while rest or fields == 0:
                    got = read_field(rest)
                    if got is None:
                        break
                    rest = got[1]
                    fields += 1
    print("alt_blocks %d records, %d offline" % (count, offline))
    return None


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
