#!/usr/bin/python3
"""Integer model of the RingCT commitments and hidden amounts, on top of the Ed25519
model: the amount generator H, its powers of two, the mask-1 commitments of round
amounts, the commitment mask of an amount key and both amount encodings.

Used by the table generator and, as a command, by the tests:
  rct_model.py H | H2 | zero_rows
  rct_model.py commit MASKHEX AMOUNT
  rct_model.py mask KEYHEX
  rct_model.py encode|decode compact|full KEYHEX MASKHEX AMOUNTHEX   (prints mask amount)
  rct_model.py hs HEX | keccak HEX | hash_to_point HEX
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "crypto", "tools"))

from Cryptodome.Hash import keccak  # noqa: E402

from ed25519_model import G, IDENTITY, add, decode, encode, hash_map, l, mul  # noqa: E402


def keccak256(data):
    return keccak.new(digest_bits=256, data=bytes(data)).digest()


def hs(data):
    """Keccak-256 read little-endian, reduced modulo l, as 32 bytes."""
    return (int.from_bytes(keccak256(data), "little") % l).to_bytes(32, "little")


def scalar(b):
    return int.from_bytes(b, "little")


G_BYTES = encode(G)
# 8 times the point whose encoding is the hash of G's encoding.
_H_PRE = decode(keccak256(G_BYTES))
assert _H_PRE is not None
H_POINT = mul(8, _H_PRE)
H_BYTES = encode(H_POINT)


def hash_to_point(k):
    """The key's Keccak mapped onto the curve, times the cofactor (a subgroup point)."""
    P, _ = hash_map(keccak256(k))
    return mul(8, P)


def commit(mask, amount):
    """mask·G + amount·H, mask an integer (taken modulo l) and amount below 2^64."""
    return encode(add(mul(mask % l, G), mul(amount, H_POINT)))


def h2_table():
    return [encode(mul(1 << i, H_POINT)) for i in range(64)]


def zero_amounts():
    out = [0]
    for k in range(19):
        for dgt in range(1, 10):
            out.append(dgt * 10 ** k)
    out.append(10 ** 19)
    assert len(out) == 173 and out == sorted(out)
    return out


def zero_rows():
    return [(a, commit(1, a)) for a in zero_amounts()]


def commitment_mask(amount_key):
    return hs(b"commitment_mask" + bytes(amount_key))


def _amount_stream(amount_key):
    return keccak256(b"amount" + bytes(amount_key))[:8]


def encode_tuple(mask, amount, amount_key, compact):
    """Returns the encoded (mask, amount), 32 bytes each."""
    if compact:
        stream = _amount_stream(amount_key)
        head = bytes(a ^ s for a, s in zip(amount[:8], stream))
        return bytes(32), head + bytes(amount[8:])
    s1 = hs(amount_key)
    s2 = hs(s1)
    m = ((scalar(mask) + scalar(s1)) % l).to_bytes(32, "little")
    a = ((scalar(amount) + scalar(s2)) % l).to_bytes(32, "little")
    return m, a


def decode_tuple(mask, amount, amount_key, compact):
    if compact:
        stream = _amount_stream(amount_key)
        head = bytes(a ^ s for a, s in zip(amount[:8], stream))
        return commitment_mask(amount_key), head + bytes(amount[8:])
    s1 = hs(amount_key)
    s2 = hs(s1)
    m = ((scalar(mask) - scalar(s1)) % l).to_bytes(32, "little")
    a = ((scalar(amount) - scalar(s2)) % l).to_bytes(32, "little")
    return m, a


def main(argv):
    cmd = argv[1]
    if cmd == "H":
        print(H_BYTES.hex())
    elif cmd == "H2":
        for k in h2_table():
            print(k.hex())
    elif cmd == "zero_rows":
        for a, c in zero_rows():
            print(a, c.hex())
    elif cmd == "commit":
        print(commit(scalar(bytes.fromhex(argv[2])), int(argv[3])).hex())
    elif cmd == "mask":
        print(commitment_mask(bytes.fromhex(argv[2])).hex())
    elif cmd in ("encode", "decode"):
        compact = argv[2] == "compact"
        key, mask, amount = (bytes.fromhex(x) for x in argv[3:6])
        fn = encode_tuple if cmd == "encode" else decode_tuple
        m, a = fn(mask, amount, key, compact)
        print(m.hex(), a.hex())
    elif cmd == "hs":
        print(hs(bytes.fromhex(argv[2])).hex())
    elif cmd == "keccak":
        print(keccak256(bytes.fromhex(argv[2])).hex())
    elif cmd == "hash_to_point":
        print(encode(hash_to_point(bytes.fromhex(argv[2]))).hex())
    else:
        raise SystemExit("unknown command " + cmd)


if __name__ == "__main__":
    main(sys.argv)
