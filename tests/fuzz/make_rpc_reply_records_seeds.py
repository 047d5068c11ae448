#!/usr/bin/python3
# Seeds for fuzz_rpc_reply_records: first byte = record (low two bits) and
# binary form (0x10), then the reply body. Binary bodies are written here from
# the portable-storage layout, not by the code under test.
import os
import struct
import sys

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "rpc_reply_records_corpus")

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from portable_storage_layout import ARRAY, T_BOOL, T_OBJ, T_STR, T_U8, T_U32, T_U64, binary  # noqa: E402


seeds = {
    "blocks_json": b"\x00" + b'{"status": "OK", "start_height": 5, "current_height": 9, "blocks": ['
                   b'{"block": "b1", "txs": ["t1", "t2"]},'
                   b'{"pruned": true, "block": "b2", "block_weight": 3, "txs": [{"blob": "p", "prunable_hash": "'
                   + b"h" * 32 + b'"}]}]}',
    "blocks_bin": b"\x10" + binary([
        ("status", T_STR, b"OK"),
        ("ids", T_STR, bytes(range(64))),
        ("blocks", T_OBJ | ARRAY, [
            [("block", T_STR, b"\x00\x01"), ("txs", T_STR | ARRAY, [b"a", b"b\xff"])],
            [("pruned", T_BOOL, True), ("block", T_STR, b"x"), ("block_weight", T_U64, 7),
             ("txs", T_OBJ | ARRAY, [[("blob", T_STR, b"p"), ("prunable_hash", T_STR, b"\x11" * 32)]])],
        ]),
    ]),
    "distributions_json": b"\x01" + b'{"status": "OK", "distributions": [{"amount": 0, "start_height": 1, '
                          b'"binary": false, "distribution": [1, 2, 3], "base": 0}]}',
    "distributions_bin": b"\x11" + binary([
        ("distributions", T_OBJ | ARRAY, [
            [("amount", T_U64, 0), ("binary", T_BOOL, True), ("compress", T_BOOL, True),
             ("compressed_data", T_STR, b"\x01\xac\x02\x80\x01"), ("start_height", T_U64, 10)],
            [("amount", T_U64, 5), ("binary", T_BOOL, True), ("compress", T_BOOL, False),
             ("distribution", T_STR, struct.pack("<QQ", 1, 2**64 - 1))],
        ]),
    ]),
    "rpc_result": b"\x02" + b'{"jsonrpc": "2.0", "id": "0", "result": {"status": "OK", "untrusted": false, '
                  b'"version": 65540, "major": 16, "port": 18081, "offset": -3, "names": ["a", "b"]}}',
    "rpc_error": b"\x02" + b'{"jsonrpc": "2.0", "id": 7, "error": {"code": -32601, "message": "Method not found"}}',
    "rpc_bin": b"\x12" + binary([
        ("jsonrpc", T_STR, b"2.0"),
        ("result", T_OBJ, [("status", T_STR, b"BUSY"), ("version", T_U32, 3), ("top_hash", T_STR, b"\x00" * 32)]),
    ]),
    "transport_json": b"\x03" + b'{"content": "\\u0000\\"\\/\\\\\xff", "iv": "12345678", "type": 4, "round": 1, '
                      b'"source_pellar_address": {"m_spend_public_key": "' + b"s" * 32 +
                      b'", "m_view_public_key": "' + b"v" * 32 + b'"}, "timestamp": 1700000000}',
}

os.makedirs(out, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
