#!/usr/bin/python3
# Independent address texts: python3 address_vectors.py > ../data/zazorededa_basic/address_vectors.txt
# Uses Debian's python3-pycryptodome for Keccak-256 and a block-wise base58 written here.
from Cryptodome.Hash import keccak

ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"
SIZES = [0, 2, 3, 5, 6, 7, 9, 10, 11]

def b58(data):
    out = ""
    for i in range(0, len(data), 8):
        block = data[i:i + 8]
        n = int.from_bytes(block, "big")
        s = ""
        for _ in range(SIZES[len(block)]):
            s = ALPHABET[n % 58] + s
            n //= 58
        out += s
    return out

def varint(v):
    b = bytearray()
    while v >= 0x80:
        b.append((v & 0x7f) | 0x80)
        v >>= 7
    b.append(v)
    return bytes(b)

def addr(tag, payload):
    body = varint(tag) + payload
    h = keccak.new(digest_bits=256, data=body).digest()
    return b58(body + h[:4])

spend = bytes.fromhex("5866666666666666666666666666666666666666666666666666666666666666")
view = bytes.fromhex("4eb467fd997cbbcb1f7dbfcff1f12bbefe04d1f701740cb2d787ad0a9d9c3758")
pid = bytes.fromhex("0123456789abcdef")
for net, base in ((0, 118), (1, 121), (2, 124)):
    print(net, "std", addr(base, spend + view))
    print(net, "int", addr(base + 1, spend + view + pid))
    print(net, "sub", addr(base + 2, spend + view))
