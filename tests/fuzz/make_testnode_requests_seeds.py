#!/usr/bin/python3
"""Writes the seeds of testnode_requests_fuzz: first byte = path (0-10) or method (11-20),
then the body. Binary bodies are written here from the portable-storage layout.

  python3 tests/fuzz/make_testnode_requests_seeds.py
"""
import os
import sys
import struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "testnode_requests_corpus")


sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from portable_storage_layout import ARRAY, T_BOOL, T_OBJ, T_STR, T_U8, T_U32, T_U64, binary  # noqa: E402


H = b"00" * 32
seeds = {
    "get_info": (0, b"{}"),
    "getblocks_history": (1, binary([("requested_info", T_U8, 1), ("block_ids", T_STR, b"\x11" * 64),
                                     ("start_height", T_U64, 0), ("prune", T_BOOL, True),
                                     ("max_block_count", T_U64, 3)])),
    "getblocks_start": (1, binary([("start_height", T_U64, 5), ("prune", T_BOOL, False),
                                   ("no_miner_tx", T_BOOL, True)])),
    "gethashes": (2, binary([("block_ids", T_STR, b"\x22" * 32), ("start_height", T_U64, 0)])),
    "by_height": (3, binary([("heights", T_U64 | ARRAY, [0, 5, 11, 2**64 - 1])])),
    "gettransactions": (4, b'{"txs_hashes":["' + H + b'","zz"],"prune":true,"split":true}'),
    "key_images": (5, b'{"key_images":["' + b"11" * 32 + b'"]}'),
    "pool_hashes": (6, binary([])),
    "get_outs": (7, binary([("outputs", T_OBJ | ARRAY, [[("amount", T_U64, 0), ("index", T_U64, 3)],
                                                       [("amount", T_U64, 0), ("index", T_U64, 2**63)]]),
                            ("get_txid", T_BOOL, True)])),
    "distribution_bin": (8, binary([("amounts", T_U64 | ARRAY, [0]), ("from_height", T_U64, 0),
                                    ("to_height", T_U64, 11), ("cumulative", T_BOOL, True),
                                    ("binary", T_BOOL, True), ("compress", T_BOOL, True)])),
    "save_bc": (9, b"{}"),
    "public_nodes": (10, b"{}"),
    "m_get_info": (11, b"{}"),
    "m_version": (12, b"{}"),
    "m_hard_fork_info": (13, b'{"version":16}'),
    "m_backlog": (14, b"{}"),
    "m_distribution": (15, b'{"amounts":[0,1000],"from_height":0,"to_height":11,"cumulative":false,"binary":false}'),
    "m_histogram": (16, b'{"amounts":[0],"min_count":0,"max_count":5,"unlocked":true,"recent_cutoff":10}'),
    "m_header": (17, b'{"height":3,"fill_pow_hash":true}'),
    "m_range": (18, b'{"start_height":0,"end_height":11}'),
    "m_fee": (19, b'{"grace_blocks":10}'),
    "m_access": (20, b"{}"),
}
os.makedirs(out, exist_ok=True)
for name, (i, body) in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([i]) + body)
