#!/usr/bin/python3
"""Independent model of the verified-signature cache key.

Reads JSON from stdin: a list of {"txid": hex, "rings": [[[dest hex, mask hex], ...], ...]}
and prints one Keccak-256 hex digest per entry, over: the text "txhash_and_mixring",
the 32-byte id, a varint ring count, and per ring a varint member count followed by each
member's dest and mask.
"""
import json
import sys

from Cryptodome.Hash import keccak


def varint(n):
    out = bytearray()
    while n >= 0x80:
        out.append((n & 0x7F) | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)


def key_of(entry):
    data = bytearray(b"txhash_and_mixring")
    data += bytes.fromhex(entry["txid"])
    data += varint(len(entry["rings"]))
    for ring in entry["rings"]:
        data += varint(len(ring))
        for dest, mask in ring:
            data += bytes.fromhex(dest) + bytes.fromhex(mask)
    return keccak.new(digest_bits=256, data=bytes(data)).hexdigest()


for e in json.load(sys.stdin):
    print(key_of(e))
