#!/usr/bin/python3
"""Plain reference of the CryptoNight state pipeline (variants 0, 1 and 2), written
separately from the C++ code and checked against pycryptodome AES-256 on start-up.
Prints, per case, the 200-byte state after the final Keccak permutation; the test
picks the final hash from it with the library's own (separately verified) hashes.
Usage: /usr/bin/python3 cn_reference.py > cn_states.txt   (about a minute)
Line format: <variant> <input hex or "-"> <final state hex>"""
import struct
from Cryptodome.Cipher import AES

M64 = (1 << 64) - 1

# Keccak-f[1600], round constants and offsets from their defining recurrences.
def _rc_bit(t):
    r = 1
    for _ in range(t % 255):
        r <<= 1
        if r & 0x100:
            r ^= 0x171
    return r & 1

RC = [sum(_rc_bit(j + 7 * i) << ((1 << j) - 1) for j in range(7)) for i in range(24)]
ROT = [[0] * 5 for _ in range(5)]
x, y = 1, 0
for t in range(24):
    ROT[x][y] = ((t + 1) * (t + 2) // 2) % 64
    x, y = y, (2 * x + 3 * y) % 5

def rotl(v, n):
    n %= 64
    return ((v << n) | (v >> (64 - n))) & M64 if n else v

def keccakf(a):
    for rnd in range(24):
        c = [a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20] for x in range(5)]
        d = [c[(x - 1) % 5] ^ rotl(c[(x + 1) % 5], 1) for x in range(5)]
        a = [a[i] ^ d[i % 5] for i in range(25)]
        b = [0] * 25
        for x in range(5):
            for y in range(5):
                b[y + 5 * ((2 * x + 3 * y) % 5)] = rotl(a[x + 5 * y], ROT[x][y])
        a = [b[i] ^ (~b[(i % 5 + 1) % 5 + 5 * (i // 5)] & b[(i % 5 + 2) % 5 + 5 * (i // 5)]) & M64 for i in range(25)]
        a[0] ^= RC[rnd]
    return a

def keccak1600(data):
    rate = 136
    msg = bytearray(data) + b'\x01'
    msg += b'\x00' * ((-len(msg)) % rate)
    msg[-1] |= 0x80
    a = [0] * 25
    for off in range(0, len(msg), rate):
        for i in range(rate // 8):
            a[i] ^= struct.unpack_from('<Q', msg, off + 8 * i)[0]
        a = keccakf(a)
    return bytearray(struct.pack('<25Q', *a))

# AES pieces over 16-byte blocks (column-major, FIPS-197 layout).
def _gmul(a, b):
    r = 0
    while b:
        if b & 1:
            r ^= a
        a = ((a << 1) ^ 0x11B) if a & 0x80 else a << 1
        b >>= 1
    return r

SBOX = []
for v in range(256):
    inv = next((w for w in range(1, 256) if _gmul(v, w) == 1), 0)
    s = inv
    for k in range(1, 5):
        s ^= ((inv << k) | (inv >> (8 - k))) & 0xFF
    SBOX.append(s ^ 0x63)

def aes_round(block, key):
    s = [SBOX[b] for b in block]
    s = [s[4 * ((c + r) % 4) + r] for c in range(4) for r in range(4)]
    out = bytearray(16)
    for c in range(4):
        a0, a1, a2, a3 = s[4 * c:4 * c + 4]
        col = (_gm2[a0] ^ _gm3[a1] ^ a2 ^ a3, a0 ^ _gm2[a1] ^ _gm3[a2] ^ a3,
               a0 ^ a1 ^ _gm2[a2] ^ _gm3[a3], _gm3[a0] ^ a1 ^ a2 ^ _gm2[a3])
        for r in range(4):
            out[4 * c + r] = col[r] ^ key[4 * c + r]
    return out

_gm2 = [_gmul(v, 2) for v in range(256)]
_gm3 = [_gmul(v, 3) for v in range(256)]

def expand256(key):
    w = [bytes(key[4 * i:4 * i + 4]) for i in range(8)]
    rcon = 1
    for i in range(8, 60):
        t = bytearray(w[i - 1])
        if i % 8 == 0:
            t = bytearray([SBOX[t[1]] ^ rcon, SBOX[t[2]], SBOX[t[3]], SBOX[t[0]]])
            rcon = _gmul(rcon, 2)
        elif i % 8 == 4:
            t = bytearray(SBOX[b] for b in t)
        w.append(bytes(p ^ q for p, q in zip(w[i - 8], t)))
    return [b''.join(w[4 * r:4 * r + 4]) for r in range(15)]

def aes256_encrypt(key, block):
    rk = expand256(key)
    s = bytes(p ^ q for p, q in zip(block, rk[0]))
    for r in range(1, 14):
        s = aes_round(s, rk[r])
    s = [SBOX[b] for b in s]
    s = [s[4 * ((c + r) % 4) + r] for c in range(4) for r in range(4)]
    return bytes(p ^ q for p, q in zip(s, rk[14]))

def _self_check():
    import os
    for _ in range(8):
        k, b = os.urandom(32), os.urandom(16)
        assert aes256_encrypt(k, b) == AES.new(k, AES.MODE_ECB).encrypt(b), 'AES reference broken'

# Precomputed per-byte tables would be faster; clarity matters more here.
def pseudo(block, keys):
    for k in keys:
        block = aes_round(block, k)
    return block

def u128(b, o):
    return struct.unpack_from('<QQ', b, o)

def put(b, o, lo, hi):
    struct.pack_into('<QQ', b, o, lo & M64, hi & M64)

def isqrt(n):
    r = int(n ** 0.5)
    while r * r > n:
        r -= 1
    while (r + 1) * (r + 1) <= n:
        r += 1
    return r

def cn_state(data, variant):
    st = keccak1600(data)
    w = struct.unpack('<25Q', st)
    keys = expand256(st[0:32])[:10]
    text = [bytes(st[64 + 16 * n:80 + 16 * n]) for n in range(8)]
    S = bytearray(2 * 1024 * 1024)
    for i in range(16384):
        for n in range(8):
            text[n] = pseudo(text[n], keys)
            S[128 * i + 16 * n:128 * i + 16 * n + 16] = text[n]
    a = [w[0] ^ w[4], w[1] ^ w[5]]
    b = [w[2] ^ w[6], w[3] ^ w[7]]
    b1 = [w[8] ^ w[10], w[9] ^ w[11]]
    div, sq = w[12], w[13]
    tweak = w[24] ^ struct.unpack_from('<Q', data, 35)[0] if variant == 1 else 0

    def shuffle(off, a_, b_, b1_):
        q1, q2, q3 = u128(S, off ^ 0x10), u128(S, off ^ 0x20), u128(S, off ^ 0x30)
        put(S, off ^ 0x10, q3[0] + b1_[0], q3[1] + b1_[1])
        put(S, off ^ 0x20, q1[0] + b_[0], q1[1] + b_[1])
        put(S, off ^ 0x30, q2[0] + a_[0], q2[1] + a_[1])

    for _ in range(0x80000):
        j = a[0] & 0x1FFFF0
        c = aes_round(bytes(S[j:j + 16]), struct.pack('<QQ', a[0], a[1]))
        c0, c1 = struct.unpack('<QQ', c)
        if variant >= 2:
            shuffle(j, a, b, b1)
        put(S, j, c0 ^ b[0], c1 ^ b[1])
        if variant == 1:
            t = S[j + 11]
            s = (((t >> 3) & 6) | (t & 1)) << 1
            S[j + 11] = t ^ ((0x75310 >> s) & 0x30)
        k = c0 & 0x1FFFF0
        d0, d1 = u128(S, k)
        if variant >= 2:
            d0 ^= div ^ ((sq << 32) & M64)
            divisor = ((c0 + 2 * sq) & 0xFFFFFFFF) | 0x80000001
            div = ((c1 // divisor) & 0xFFFFFFFF) + ((c1 % divisor) << 32)
            sq = isqrt((1 << 66) + 4 * ((c0 + div) & M64)) - (1 << 33)
        prod = c0 * d0
        hi, lo = prod >> 64, prod & M64
        if variant >= 2:
            x0, x1 = u128(S, k ^ 0x10)
            put(S, k ^ 0x10, x0 ^ hi, x1 ^ lo)
            y0, y1 = u128(S, k ^ 0x20)
            hi ^= y0
            lo ^= y1
            shuffle(k, a, b, b1)
        na = [(a[0] + hi) & M64, (a[1] + lo) & M64]
        put(S, k, na[0], na[1] ^ tweak if variant == 1 else na[1])
        a = [na[0] ^ d0, na[1] ^ d1]
        b1 = b
        b = [c0, c1]

    keys = expand256(st[32:64])[:10]
    text = [bytes(st[64 + 16 * n:80 + 16 * n]) for n in range(8)]
    for i in range(16384):
        for n in range(8):
            blk = bytes(p ^ q for p, q in zip(text[n], S[128 * i + 16 * n:128 * i + 16 * n + 16]))
            text[n] = pseudo(blk, keys)
    st[64:192] = b''.join(text)
    return struct.pack('<25Q', *keccakf(list(struct.unpack('<25Q', st))))

if __name__ == '__main__':
    _self_check()
    msg = b'This is a test of the slow hash with at least forty-three bytes'
    for variant, data in [(0, b''), (0, msg[:50]), (1, msg[:43]), (2, msg[:50]), (2, bytes(range(76)))]:
        print(variant, data.hex() or '-', cn_state(data, variant).hex(), flush=True)
