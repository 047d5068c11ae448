#!/usr/bin/python3
"""Writes the seeds of ringdb_record_fuzz with the independent reader's own encryption.

  make_ringdb_record_seeds.py <corpus folder>
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "functional", "wallet"))
import ringdb_files as rf  # noqa: E402

KEY_IMAGE = bytes(range(32))
WALLET_KEY = bytes(range(32, 64))


def varints(*values):
    out = b""
    for v in values:
        while v >= 0x80:
            out += bytes([(v & 0x7F) | 0x80])
            v >>= 7
        out += bytes([v])
    return out


def value(plain, tag):
    iv = rf.iv_of(KEY_IMAGE, WALLET_KEY, tag)
    return iv + rf.chacha20(plain, WALLET_KEY, iv)


SEEDS = {
    "value_current": b"\x00" + value(varints(rf.RING_MARKER, 1000, 5, 17), rf.RING_VALUE_TAG),
    "value_marker_only": b"\x00" + value(varints(rf.RING_MARKER), rf.RING_VALUE_TAG),
    "value_older_form": b"\x00" + value(varints(12, 1, 128), 0),
    "value_short": b"\x00" + b"1234567",
    "plain_marker_ring": b"\x01" + varints(rf.RING_MARKER, 3, 300, 70000),
    "plain_ten_bytes": b"\x01" + varints(2 ** 64 - 1, 0),
    "plain_cut_short": b"\x01" + b"\x05\x81",
    "keys_40": b"\x02" + bytes([40]) + bytes(range(40)) + bytes(range(1, 41)),
}

for name, data in SEEDS.items():
    with open(os.path.join(sys.argv[1], name), "wb") as f:
        f.write(data)
