#!/usr/bin/python3
"""Independent model of the multisig key primitives, on Python integers and
Cryptodome's Keccak-256 (all values little-endian hex).

  blind KEY                  prints Keccak-256(KEY || "Multisig" || 24 zero bytes) mod l
  image SHARE P              prints SHARE * Hp(P)
  lr K P                     prints (K mod l) * G, then K * Hp(P)
  composite V R I B MAJOR MINOR SHARE...
                             view secret V, transaction key R, output index I, group spend
                             public key B, receiving subaddress, every distinct share of the
                             group: prints the output key P, then (x + shares) * Hp(P)
"""
import os
import struct
import sys

from Cryptodome.Hash import keccak

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "crypto", "tools"))
import ed25519_model as ed  # noqa: E402


def k256(data):
    return keccak.new(digest_bits=256, data=data).digest()


def scalar(h):
    return int.from_bytes(bytes.fromhex(h), "little")


def hs(data):
    return int.from_bytes(k256(data), "little") % ed.l


def hp(P_bytes):
    Q, _ = ed.hash_map(k256(P_bytes))
    return ed.mul(8, Q)


def blind(key_hex):
    data = bytes.fromhex(key_hex) + b"Multisig" + bytes(24)
    assert len(data) == 64
    print((hs(data)).to_bytes(32, "little").hex())


def image(share_hex, p_hex):
    print(ed.encode(ed.mul(scalar(share_hex), hp(bytes.fromhex(p_hex)))).hex())


def lr(k_hex, p_hex):
    k = scalar(k_hex)
    print(ed.encode(ed.mul(k % ed.l, ed.G)).hex())
    print(ed.encode(ed.mul(k, hp(bytes.fromhex(p_hex)))).hex())


def composite(v_hex, r_hex, i, b_hex, major, minor, *shares):
    v = scalar(v_hex)
    R = ed.decode(bytes.fromhex(r_hex))
    B = ed.decode(bytes.fromhex(b_hex))
    i, major, minor = int(i), int(major), int(minor)
    derivation = ed.encode(ed.mul(8 * v, R))
    s = hs(derivation + ed.varint(i))
    m = 0
    if major != 0 or minor != 0:
        m = hs(b"SubAddr\x00" + bytes.fromhex(v_hex) + struct.pack("<II", major, minor))
    D = ed.add(B, ed.mul(m, ed.G))
    P = ed.encode(ed.add(ed.mul(s, ed.G), D))
    x = (s + m + sum(scalar(h) for h in shares)) % ed.l
    print(P.hex())
    print(ed.encode(ed.mul(x, hp(P))).hex())


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    {"blind": blind, "image": image, "lr": lr, "composite": composite}[command](*args)
