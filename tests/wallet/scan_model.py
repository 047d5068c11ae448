#!/usr/bin/python3
"""Independent model of what the wallet's scanner computes, on Python integers and
Cryptodome's Keccak-256.

  digest            lines "height txid internal global amount" on stdin (txid in hex):
                    prints the digest of each output, then the list digest
  output A B r major minor i single
                    view secret A, spend public B, transaction secret r (hex); prints the
                    transaction public key, the output key and the view tag of output i
                    paid to subaddress (major, minor); single=1: the transaction key is r*D
"""
import os
import struct
import sys

from Cryptodome.Hash import keccak

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "crypto", "tools"))
import ed25519_model as ed  # noqa: E402


def k256(data):
    return keccak.new(digest_bits=256, data=data).digest()


def hs(data):
    return int.from_bytes(k256(data), "little") % ed.l


def varint(n):
    out = bytearray()
    while n >= 0x80:
        out.append((n & 0x7F) | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)


def le64(v):
    return struct.pack("<Q", v)


def digest():
    lines = [ln.split() for ln in sys.stdin.read().splitlines() if ln.strip()]
    whole = keccak.new(digest_bits=256)
    for height, txid, internal, glob, amount in lines:
        one = k256(bytes.fromhex(txid) + le64(int(internal)) + le64(int(glob)) + le64(int(amount)))
        print(one.hex())
        whole.update(le64(int(height)) + one)
    print(whole.digest().hex())


def output(a_hex, b_hex, r_hex, major, minor, i, single):
    a = int.from_bytes(bytes.fromhex(a_hex), "little")
    r = int.from_bytes(bytes.fromhex(r_hex), "little")
    B = ed.decode(bytes.fromhex(b_hex))
    major, minor, i = int(major), int(minor), int(i)
    if major == 0 and minor == 0:
        D = B
    else:
        m = hs(b"SubAddr\x00" + bytes.fromhex(a_hex) + struct.pack("<II", major, minor))
        D = ed.add(B, ed.mul(m, ed.G))
    C = ed.mul(a, D)
    R = ed.mul(r, D) if single == "1" else ed.mul(r, ed.G)
    derivation = ed.encode(ed.mul(8, ed.mul(r, C)))
    P = ed.add(ed.mul(hs(derivation + varint(i)), ed.G), D)
    tag = k256(b"view_tag" + derivation + varint(i))[0]
    print(ed.encode(R).hex())
    print(ed.encode(P).hex())
    print("%02x" % tag)


if __name__ == "__main__":
    if sys.argv[1] == "digest":
        digest()
    else:
        output(*sys.argv[2:9])
