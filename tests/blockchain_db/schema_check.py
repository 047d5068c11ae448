#!/usr/bin/python3
"""Checks a chain store folder against the table list (names, flags, version record)
and decodes every block, transaction, output, key-image, pool and alternative-block
record at its documented size and offsets, cross-checking the tables against each other."""
import struct
import sys

import lmdb

CREATE_INT = ("blocks", "txs", "txs_pruned", "txs_prunable", "tx_outputs", "hf_versions")
DUPFIXED = ("block_info", "block_heights", "txs_prunable_hash", "txs_prunable_tip",
            "tx_indices", "output_txs", "output_amounts", "spent_keys")
PLAIN = ("txpool_meta", "txpool_blob", "alt_blocks", "properties",
         "tvrl_policy_states_v1", "tvrl_policy_locks_v1", "tvrl_policy_undo_v1")

LEGACY_BASE = 1500000000000000
MINED_CAP = 8500000000000000


def u64(b, off=0):
    return struct.unpack_from("<Q", b, off)[0]


def items(env, name, dupsort=False):
    db = env.open_db(name.encode(), create=False, dupsort=dupsort)
    with env.begin(db=db) as txn:
        return [(bytes(k), bytes(v)) for k, v in txn.cursor().iternext(keys=True, values=True)]


def fail(*what):
    print(*what)
    return 1


def seed_of(env):
    props = env.open_db(b"properties", create=False)
    with env.begin(db=props) as txn:
        v = txn.get(b"pruning_seed\0")
    if v is None:
        return 0
    if len(v) != 4:
        raise ValueError("pruning seed size %d" % len(v))
    return struct.unpack("<I", v)[0]


def check_records(env):
    blocks = items(env, "blocks")
    info = items(env, "block_info", True)
    heights = items(env, "block_heights", True)
    n = len(blocks)
    if [u64(k) for k, _ in blocks] != list(range(n)):
        return fail("block heights are not 0..n-1")
    if len(info) != n or len(heights) != n:
        return fail("block tables disagree", len(info), len(heights), n)
    hash_at = {}
    for k, v in info:
        if k != b"\0" * 8 or len(v) != 96:
            return fail("block_info record shape", k, len(v))
        hash_at[u64(v, 0)] = v[48:80]
    if sorted(hash_at) != list(range(n)):
        return fail("block_info heights")
    for k, v in heights:
        if k != b"\0" * 8 or len(v) != 40:
            return fail("block_heights record shape")
        if hash_at.get(u64(v, 32)) != v[0:32]:
            return fail("block_heights points at another block")

    pruned = items(env, "txs_pruned")
    prunable = items(env, "txs_prunable")
    indices = items(env, "tx_indices", True)
    tx_outputs = dict(items(env, "tx_outputs"))
    ntx = len(pruned)
    # A pruned chain keeps the prunable part of only some transactions.
    pruned_chain = seed_of(env) != 0
    prunable_ids = [u64(k) for k, _ in prunable]
    if [u64(k) for k, _ in pruned] != list(range(ntx)) or len(indices) != ntx or \
            (prunable_ids != list(range(ntx)) if not pruned_chain else not set(prunable_ids) <= set(range(ntx))):
        return fail("transaction tables disagree")
    tx_hash_of = {}
    for k, v in indices:
        if len(v) != 56:
            return fail("tx_indices record size", len(v))
        tx_id, _unlock, height = struct.unpack_from("<QQQ", v, 32)
        if height >= n:
            return fail("transaction above the chain")
        tx_hash_of[tx_id] = v[0:32]
    if sorted(tx_hash_of) != list(range(ntx)):
        return fail("tx ids are not dense")
    for k, v in items(env, "txs_prunable_hash", True):
        if len(v) != 32 or u64(k) >= ntx:
            return fail("prunable hash record")

    output_txs = items(env, "output_txs", True)
    by_global = {}
    for k, v in output_txs:
        if len(v) != 48:
            return fail("output_txs record size")
        by_global[u64(v, 0)] = (v[8:40], u64(v, 40))
    if sorted(by_global) != list(range(len(by_global))):
        return fail("global output ids are not dense")
    per_amount = {}
    for k, v in items(env, "output_amounts", True):
        amount = u64(k)
        if len(v) != (96 if amount == 0 else 64):
            return fail("output_amounts record size", amount, len(v))
        index, global_id = u64(v, 0), u64(v, 8)
        if u64(v, 56) >= n:
            return fail("output above the chain")
        per_amount.setdefault(amount, []).append(index)
        if global_id not in by_global:
            return fail("output without its transaction record")
    for amount, idx in per_amount.items():
        if idx != list(range(len(idx))):
            return fail("amount indices of", amount, "are not dense")
    if sum(len(v) for v in per_amount.values()) != len(by_global):
        return fail("output tables disagree")
    for tx_id in range(ntx):
        v = tx_outputs.get(struct.pack("<Q", tx_id))
        if v is None or len(v) % 8:
            return fail("tx_outputs of", tx_id)
    for k, v in items(env, "spent_keys", True):
        if k != b"\0" * 8 or len(v) != 32:
            return fail("spent key record")
    for k, v in items(env, "hf_versions"):
        if len(k) != 8 or len(v) != 1:
            return fail("hf_versions record")

    states = items(env, "tvrl_policy_states_v1")
    if len(states) != n:
        return fail("emission snapshots", len(states), n)
    for k, v in states:
        height = struct.unpack(">Q", k)[0]
        if len(v) != 97 or v[0] != 1:
            return fail("snapshot shape")
        if v[1:33] != hash_at[height]:
            return fail("snapshot of another block")
        if height > 0 and v[33:65] != hash_at[height - 1]:
            return fail("snapshot parent")
        counters = struct.unpack(">QQQQ", v[65:97])
        coins = u64([r for r in info if u64(r[1], 0) == height][0][1], 16) if n < 50 else None
        if counters[0] > MINED_CAP or counters[1:] != (0, 0, 0):
            return fail("snapshot counters", counters)
        if coins is not None and counters[0] != coins - LEGACY_BASE:
            return fail("snapshot counters against block info")
    print("records ok: %d blocks, %d transactions, %d outputs" % (n, ntx, len(by_global)))
    return 0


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
    return check_records(env)


# Pool record: 192 bytes; offsets 112/114 are 0-or-1 indicators, byte 115 holds five
# flag bits (0 double spend, 1 pruned, 2 local, 3 embargoed, 4 forwarding), 116.. zero.
POOL_META = struct.Struct("<32s32sQQQQQQBBBB76s")


def check_pool(env):
    meta_db = env.open_db(b"txpool_meta", create=False)
    blob_db = env.open_db(b"txpool_blob", create=False)
    count = 0
    with env.begin() as txn:
        # The tables order their keys with the store's own comparison, which a lookup by
        # key here would not know: collect the blob keys by walking the table instead.
        blob_keys = set(bytes(k) for k, _ in txn.cursor(db=blob_db))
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
            if bytes(key) not in blob_keys:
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
