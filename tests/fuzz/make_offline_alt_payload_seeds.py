#!/usr/bin/env python3
"""Writes the seeds of offline_alt_payload_fuzz: framed fields made of the blobs in
data_model_corpus (a block, then transactions), plus a few malformed framings.
Run from the repository root: python3 tests/fuzz/make_offline_alt_payload_seeds.py"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.join(HERE, "data_model_corpus")
OUT = os.path.join(HERE, "offline_alt_payload_corpus")


def varint(n):
    out = bytearray()
    while n >= 0x80:
        out.append((n & 0x7F) | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)


def frame(*fields):
    return b"".join(varint(len(f)) + f for f in fields)


def blob(name):
    with open(os.path.join(SRC, name), "rb") as f:
        return f.read()


seeds = {
    "block_alone": frame(blob("genesis_block")),
    "block_and_tx": frame(blob("genesis_block"), blob("rct6_tx")),
    "txs_only": frame(blob("rct6_tx"), blob("genesis_tx")),
    "same_tx_twice": frame(blob("rct6_tx"), blob("rct6_tx")),
    "length_past_end": varint(1000) + b"\x01\x02",
    "zero_length": b"\x00",
    "overlong_varint": b"\x80\x00" + b"x",
    "ten_byte_varint": b"\xff" * 9 + b"\x02",
}
os.makedirs(OUT, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
