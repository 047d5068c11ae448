#!/usr/bin/python3
"""Plain references of the two final hashes of the slow hash that no Python package
here has: Groestl and JH, each with its 256-bit and 512-bit forms written from the
published algorithms, apart from the C++ code. The 512-bit forms are checked against
final_hashes.txt (digests of other implementations); the 256-bit forms differ from them
only in state size, rounds and shifts (Groestl) or in the initial value and the bits
kept (JH).
Usage: /usr/bin/python3 final_hash_reference.py [final_hashes.txt]   checks the vectors
"""
import os
import sys

# Groestl: the AES S-box, made from the inverse in GF(2^8) and the affine map.


def _gmul(a, b):
    r = 0
    while b:
        if b & 1:
            r ^= a
        a <<= 1
        if a & 0x100:
            a ^= 0x11B
        b >>= 1
    return r


def _sbox():
    inv = [0] * 256
    for a in range(1, 256):
        for b in range(1, 256):
            if _gmul(a, b) == 1:
                inv[a] = b
                break
    box = []
    for a in range(256):
        x = inv[a]
        y = x
        for s in range(1, 5):
            y ^= ((x << s) | (x >> (8 - s))) & 0xFF
        box.append(y ^ 0x63)
    return box


SBOX = _sbox()
MUL = [[_gmul(c, v) for v in range(256)] for c in range(8)]
MIX = [2, 2, 3, 4, 5, 3, 5, 7]
# Row shifts of P and Q, for 8 and 16 columns.
SHIFTS = {8: ([0, 1, 2, 3, 4, 5, 6, 7], [1, 3, 5, 7, 0, 2, 4, 6]),
          16: ([0, 1, 2, 3, 4, 5, 6, 11], [1, 3, 5, 11, 0, 2, 4, 6])}


def _groestl_permutation(block, columns, q):
    """P (q False) or Q (q True) on a state of 8 rows and `columns` columns; bytes in
    column order, as the message block fills them."""
    rounds = 10 if columns == 8 else 14
    shifts = SHIFTS[columns][1 if q else 0]
    s = [[block[8 * c + r] for c in range(columns)] for r in range(8)]
    for i in range(rounds):
        for c in range(columns):
            if q:
                for r in range(7):
                    s[r][c] ^= 0xFF
                s[7][c] ^= 0xFF ^ (c << 4) ^ i
            else:
                s[0][c] ^= (c << 4) ^ i
        s = [[SBOX[v] for v in row] for row in s]
        s = [[s[r][(c + shifts[r]) % columns] for c in range(columns)] for r in range(8)]
        mixed = [[0] * columns for _ in range(8)]
        for c in range(columns):
            col = [s[r][c] for r in range(8)]
            for r in range(8):
                v = 0
                for k in range(8):
                    v ^= MUL[MIX[(k - r) % 8]][col[k]]
                mixed[r][c] = v
        s = mixed
    return bytes(s[r][c] for c in range(columns) for r in range(8))


def _xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def groestl(data, bits):
    """Groestl-256 or Groestl-512 of a byte string."""
    columns = 8 if bits <= 256 else 16
    size = 8 * columns
    h = bytearray(size)
    h[-2:] = bits.to_bytes(2, "big")
    h = bytes(h)
    padded = bytearray(data) + b"\x80"
    while len(padded) % size != size - 8:
        padded += b"\x00"
    padded += ((len(padded) + 8) // size).to_bytes(8, "big")
    for at in range(0, len(padded), size):
        m = bytes(padded[at:at + size])
        h = _xor(_xor(_groestl_permutation(_xor(h, m), columns, False), _groestl_permutation(m, columns, True)), h)
    return _xor(_groestl_permutation(h, columns, False), h)[-bits // 8:]


# JH: a 1024-bit state of 256 four-bit elements, 42 rounds of S-boxes chosen by the round
# constant's bits, the linear map over pairs and the permutation of the elements.
JH_S = ([9, 0, 4, 11, 13, 12, 3, 15, 1, 10, 2, 6, 7, 5, 8, 14], [3, 12, 6, 13, 5, 7, 1, 9, 15, 2, 0, 4, 11, 10, 14, 8])
JH_C0 = 0x6A09E667F3BCC908B2FB1366EA957D3E3ADEC17512775099DA2F590B0667322A


def _jh_linear(a, b):
    a0, a1, a2, a3 = (a >> 3) & 1, (a >> 2) & 1, (a >> 1) & 1, a & 1
    b0, b1, b2, b3 = (b >> 3) & 1, (b >> 2) & 1, (b >> 1) & 1, b & 1
    d0, d1, d2, d3 = b0 ^ a1, b1 ^ a2, b2 ^ a3 ^ a0, b3 ^ a0
    c0, c1, c2, c3 = a0 ^ d1, a1 ^ d2, a2 ^ d3 ^ d0, a3 ^ d0
    return (c0 << 3) | (c1 << 2) | (c2 << 1) | c3, (d0 << 3) | (d1 << 2) | (d2 << 1) | d3


def _jh_permute(a):
    n = len(a)
    b = list(a)
    for i in range(n // 4):
        b[4 * i + 2], b[4 * i + 3] = a[4 * i + 3], a[4 * i + 2]
    c = [0] * n
    for i in range(n // 2):
        c[i] = b[2 * i]
        c[i + n // 2] = b[2 * i + 1]
    d = list(c)
    for i in range(n // 4, n // 2):
        d[2 * i], d[2 * i + 1] = c[2 * i + 1], c[2 * i]
    return d


def _jh_round(elements, constant_bits):
    v = [JH_S[constant_bits[i]][e] for i, e in enumerate(elements)]
    w = []
    for i in range(0, len(v), 2):
        w.extend(_jh_linear(v[i], v[i + 1]))
    return _jh_permute(w)


def _bits(value, count):
    return [(value >> (count - 1 - i)) & 1 for i in range(count)]


def _elements_of(value, count):
    return [(value >> (4 * (count - 1 - i))) & 0xF for i in range(count)]


def _value_of(elements):
    v = 0
    for e in elements:
        v = (v << 4) | e
    return v


def _jh_constants():
    out = [JH_C0]
    for _ in range(41):
        out.append(_value_of(_jh_round(_elements_of(out[-1], 64), [0] * 64)))
    return out


JH_CONSTANTS = _jh_constants()


def _jh_e8(h):
    """E8 on the 1024-bit state h (an integer, bit 0 of the state its most significant)."""
    bits = _bits(h, 1024)
    # Element 2i takes bit i of each quarter of the state, element 2i + 1 bit i + 128.
    where = [b + i for i in range(128) for b in (0, 128)]
    q = [(bits[j] << 3) | (bits[j + 256] << 2) | (bits[j + 512] << 1) | bits[j + 768] for j in where]
    for r in range(42):
        q = _jh_round(q, _bits(JH_CONSTANTS[r], 256))
    out = [0] * 1024
    for e, j in zip(q, where):
        out[j], out[j + 256], out[j + 512], out[j + 768] = (e >> 3) & 1, (e >> 2) & 1, (e >> 1) & 1, e & 1
    v = 0
    for b in out:
        v = (v << 1) | b
    return v


def _jh_compress(h, m):
    h ^= m << 512
    h = _jh_e8(h)
    return h ^ m


def jh(data, bits):
    """JH-256 or JH-512 of a byte string."""
    h = _jh_compress(bits << 1008, 0)
    length = 8 * len(data)
    # At least a block of padding: a one bit, 383 zero bits more than fill the last block,
    # and the length in 128 bits.
    padded = bytearray(data) + b"\x80" + bytes(47 + (-len(data)) % 64) + length.to_bytes(16, "big")
    for at in range(0, len(padded), 64):
        h = _jh_compress(h, int.from_bytes(padded[at:at + 64], "big"))
    return (h & ((1 << bits) - 1)).to_bytes(bits // 8, "big")


def _check(path):
    forms = {"groestl512": lambda m: groestl(m, 512), "jh512": lambda m: jh(m, 512)}
    count = failed = 0
    with open(path) as f:
        for line in f:
            name, message, digest = line.split()
            if name not in forms:
                continue
            got = forms[name](b"" if message == "-" else bytes.fromhex(message)).hex()
            count += 1
            if got != digest:
                failed += 1
                print("%s %s: %s, expected %s" % (name, message, got, digest))
    print("%d passed, %d failed" % (count - failed, failed))
    return 0 if count and not failed else 1


if __name__ == "__main__":
    sys.exit(_check(sys.argv[1] if len(sys.argv) > 1 else
                    os.path.join(os.path.dirname(os.path.abspath(__file__)), "final_hashes.txt")))
