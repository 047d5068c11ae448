#!/usr/bin/python3
# Writes the seeds of the daemon reply fuzz target: /usr/bin/python3 rpc_replies_seeds.py
# Each seed is one byte choosing the record, one byte choosing the form (1 binary,
# 0 JSON), then the reply body.
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "rpc_replies_corpus")
HDR = bytes([0x01, 0x11, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01, 0x01])


def varint(n):
    if n < 64:
        return bytes([n << 2])
    if n < 16384:
        return struct.pack("<H", n << 2 | 1)
    if n < 2**30:
        return struct.pack("<I", n << 2 | 2)
    return struct.pack("<Q", n << 2 | 3)


def entry(name, code, value):
    return bytes([len(name)]) + name + bytes([code]) + value


def section(*entries):
    return varint(len(entries)) + b"".join(entries)


def string(s):
    return varint(len(s)) + s


def u64(v):
    return struct.pack("<Q", v)


def base():
    return [entry(b"status", 10, string(b"OK")), entry(b"credits", 5, u64(100)), entry(b"untrusted", 11, b"\x00")]


def objects(name, *sections):
    return bytes([len(name)]) + name + bytes([0x80 | 12]) + varint(len(sections)) + b"".join(sections)


def strings(name, *values):
    return bytes([len(name)]) + name + bytes([0x80 | 10]) + varint(len(values)) + b"".join(string(v) for v in values)


h = bytes(range(32))
seeds = {
    "getblocks_bin": (0, 1, HDR + section(*base(),
        objects(b"blocks",
                section(entry(b"pruned", 11, b"\x01"), entry(b"block", 10, string(b"blk")),
                        objects(b"txs", section(entry(b"blob", 10, string(b"tx")), entry(b"prunable_hash", 10, string(h))))),
                section(entry(b"block", 10, string(b"b2")), strings(b"txs", b"t1", b"t2"))),
        objects(b"output_indices", section(objects(b"indices", section(bytes([7]) + b"indices" + bytes([0x85]) + varint(2) + u64(1) + u64(2))))),
        entry(b"start_height", 5, u64(10)), entry(b"pool_info_extent", 8, b"\x01"),
        objects(b"added_pool_txs", section(entry(b"tx_hash", 10, string(h)), entry(b"tx_blob", 10, string(b"p")))),
        entry(b"remaining_added_pool_txids", 10, string(h + h)),
        entry(b"removed_pool_txids", 10, string(h)))),
    "gethashes_bin": (1, 1, HDR + section(*base(), entry(b"m_block_ids", 10, string(h * 3)))),
    "outs_bin": (3, 1, HDR + section(*base(), objects(b"outs", section(entry(b"key", 10, string(h)), entry(b"mask", 10, string(h)), entry(b"height", 5, u64(3)))))),
    "distribution_bin": (4, 1, HDR + section(*base(), objects(b"distributions",
        section(entry(b"amount", 5, u64(0)), entry(b"binary", 11, b"\x01"), entry(b"compress", 11, b"\x01"), entry(b"compressed_data", 10, string(b"\x03\x00\x02\xac\x02"))),
        section(entry(b"binary", 11, b"\x01"), entry(b"distribution", 10, string(u64(5) + u64(6))))))),
    "gettransactions_json": (5, 0, b'{"status": "OK", "txs": [{"tx_hash": "00", "pruned_as_hex": "0100", "prunable_hash": "'
        + b"00" * 32 + b'", "in_pool": false, "output_indices": [1, 2]}, {"as_hex": "02", "in_pool": true, "relayed": true}]}'),
    "get_info_json": (6, 0, b'{"status": "OK", "height": 100, "block_weight_limit": 5, "tvrl_policy_accounting_version": 4, "tvrl_staking_active": true}'),
    "get_version_json": (7, 0, b'{"status": "OK", "version": 3, "hard_forks": [{"hf_version": 1, "height": 0}, {"hf_version": 16}]}'),
    "backlog_json": (8, 0, b'{"status": "OK", "backlog": "' + b"a" * 48 + b'"}'),
    "fee_json": (9, 0, b'{"status": "OK", "fee": 20000, "fees": [1, 2, 3, 4]}'),
    "headers_json": (10, 0, b'{"status": "OK", "headers": [{"major_version": 16, "nonce": 5, "block_weight": 9}]}'),
    "public_nodes_json": (11, 0, b'{"status": "OK", "white": [{"host": "127.0.0.1", "rpc_port": 18081}], "gray": []}'),
    "mining_status_json": (12, 0, b'{"status": "OK", "active": true, "bg_target": 20, "threads_count": 2}'),
    "access_info_json": (13, 0, b'{"status": "OK", "hashing_blob": "0c0c", "cookie": 5, "diff": 100}'),
    "pool_hashes_json": (14, 0, b'{"status": "OK", "tx_hashes": "' + b"b" * 64 + b'"}'),
    "spent_json": (15, 0, b'{"status": "OK", "spent_status": [0, 1, 2]}'),
    "client_text": (16, 0, b"a" * 208),
    "send_raw_json": (17, 0, b'{"status": "Failed", "reason": "", "double_spend": true, "fee_too_low": false, "not_relayed": true}'),
}

os.makedirs(here, exist_ok=True)
for name, (pick, form, body) in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(bytes([pick, form]) + body)
