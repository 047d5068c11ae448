#!/usr/bin/python3
"""Plain reference of the CryptoNight state pipeline (variants 0, 1, 2 and 4), written
separately from the C++ code and checked against pycryptodome AES-256 on start-up.
Prints, per case, the 200-byte state after the final Keccak permutation; the test
picks the final hash from it with the library's own (separately verified) hashes.
Usage: /usr/bin/python3 cn_reference.py > cn_states.txt   (about a minute)
Line format: <variant> <input hex or "-"> <height> <final state hex>"""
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

# BLAKE-256 for whole-byte messages (the random stream of the variant-4 programs).
B_IV = [0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A, 0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19]
B_C = [0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344, 0xA4093822, 0x299F31D0, 0x082EFA98, 0xEC4E6C89,
       0x452821E6, 0x38D01377, 0xBE5466CF, 0x34E90C6C, 0xC0AC29B7, 0xC97C50DD, 0x3F84D5B5, 0xB5470917]
B_SIGMA = [[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15], [14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3],
           [11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4], [7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8],
           [9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13], [2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9],
           [12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11], [13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10],
           [6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5], [10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0]]

def blake256(msg):
    M32 = 0xFFFFFFFF
    ror = lambda v, n: ((v >> n) | (v << (32 - n))) & M32
    nbits = 8 * len(msg)
    p = bytearray(msg) + b'\x80'
    while len(p) % 64 != 56:
        p += b'\x00'
    p[-1] |= 0x01
    p += struct.pack('>Q', nbits)
    h = list(B_IV)
    for off in range(0, len(p), 64):
        m = struct.unpack_from('>16I', p, off)
        t = min(nbits, 8 * (off + 64))
        if 8 * off >= nbits:
            t = 0  # block with no message bits
        v = h + B_C[:4] + [B_C[4] ^ (t & M32), B_C[5] ^ (t & M32), B_C[6] ^ (t >> 32), B_C[7] ^ (t >> 32)]
        def g(r, a, b, c_, d, e):
            s = B_SIGMA[r % 10]
            v[a] = (v[a] + v[b] + (m[s[e]] ^ B_C[s[e + 1]])) & M32
            v[d] = ror(v[d] ^ v[a], 16)
            v[c_] = (v[c_] + v[d]) & M32
            v[b] = ror(v[b] ^ v[c_], 12)
            v[a] = (v[a] + v[b] + (m[s[e + 1]] ^ B_C[s[e]])) & M32
            v[d] = ror(v[d] ^ v[a], 8)
            v[c_] = (v[c_] + v[d]) & M32
            v[b] = ror(v[b] ^ v[c_], 7)
        for r in range(14):
            for i, (a, b, c_, d) in enumerate([(0, 4, 8, 12), (1, 5, 9, 13), (2, 6, 10, 14), (3, 7, 11, 15),
                                               (0, 5, 10, 15), (1, 6, 11, 12), (2, 7, 8, 13), (3, 4, 9, 14)]):
                g(r, a, b, c_, d, 2 * i)
        h = [h[i] ^ v[i] ^ v[i + 8] for i in range(8)]
    return struct.pack('>8I', *h)

# CryptonightR program of a height, and its interpretation.
MUL, ADD, SUB, ROR, ROL, XOR, RET = range(7)
LAT, ASIC, ALUS = [3, 2, 1, 2, 2, 1], [3, 1, 1, 1, 1, 1], [1, 3, 3, 3, 3, 3]

def v4_program(height):
    data = bytearray(struct.pack('<Q', height) + bytes(24))
    data[20] = 0xDA
    pos = [32]
    def take(n):
        if pos[0] + n > 32:
            data[:] = blake256(bytes(data))
            pos[0] = 0
        out = bytes(data[pos[0]:pos[0] + n])
        pos[0] += n
        return out
    while True:
        time, ptime = [0] * 9, [0] * 9
        origin = [0, 1, 2, 3] + [0xFFFFFF] * 5
        busy = [[False] * 3 for _ in range(46)]
        just_rot = [False] * 4
        rotations = retries = attempts = 0
        r8 = False
        code = []
        while any(time[i] < 45 for i in range(4)) and retries < 64:
            attempts += 1
            if attempts > 256:
                break
            b = take(1)[0]
            g = b & 7
            if g == 5:
                op = ROR if take(1)[0] < 128 else ROL
            elif g >= 6:
                op = XOR
            else:
                op = MUL if g <= 2 else (ADD if g == 3 else SUB)
            dst, src = (b >> 3) & 3, b >> 5
            if op in (ADD, SUB, XOR) and src == dst:
                src = 8
            rot = op in (ROR, ROL)
            if rot and just_rot[dst]:
                continue
            if op != MUL and (origin[dst] & 0xFFFF00) == (op << 8) + ((origin[src] & 0xFF) << 16):
                continue
            t, alu = max(time[dst], time[src]), None
            while t < 45:
                for i in range(ALUS[op] - 1, -1, -1):
                    if busy[t][i] or (op == ADD and busy[t + 1][i]) or (rot and t < rotations * LAT[op]):
                        continue
                    alu = i
                    break
                if alu is not None:
                    break
                t += 1
            if t > time[dst] + 7:
                continue
            if t + LAT[op] > 45:
                retries += 1
                continue
            if rot:
                rotations += 1
            busy[t][alu] = True
            time[dst] = t + LAT[op]
            ptime[dst] = max(ptime[dst], ptime[src]) + ASIC[op]
            just_rot[dst] = rot
            origin[dst] = len(code) + (op << 8) + ((origin[src] & 0xFF) << 16)
            const = 0
            if src == 8:
                r8 = True
            if op == ADD:
                busy[t + 1][alu] = True
                const = struct.unpack('<I', take(4))[0]
            code.append((op, dst, src, const))
            if len(code) >= 60:
                break
        p = len(code)
        while len(code) < 70 and all(ptime[i] < 45 for i in range(4)):
            lo = min(range(4), key=lambda i: (ptime[i], i))
            hi = max(range(4), key=lambda i: (ptime[i], -i))
            op = [ROR, MUL, MUL][(len(code) - p) % 3]
            time[lo] = time[hi] + LAT[op]
            ptime[lo] = ptime[hi] + ASIC[op]
            code.append((op, lo, hi, 0))
        if r8 and 60 <= len(code) <= 70:
            return code

def v4_run(code, r):
    M32 = 0xFFFFFFFF
    for op, dst, src, const in code:
        v = r[src]
        if op == MUL:
            r[dst] = (r[dst] * v) & M32
        elif op == ADD:
            r[dst] = (r[dst] + v + const) & M32
        elif op == SUB:
            r[dst] = (r[dst] - v) & M32
        elif op in (ROR, ROL):
            n = v % 32
            if op == ROL:
                n = (32 - n) % 32
            r[dst] = ((r[dst] >> n) | (r[dst] << (32 - n))) & M32 if n else r[dst]
        else:
            r[dst] ^= v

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

def pseudo(block, keys):
    for k in keys:
        block = aes_round(block, k)
    return block

# The same round on four little-endian column words, from per-byte tables built out of
# SBOX and _gmul above: a few million rounds make a hash, and the byte form above needs
# about a minute for them. _check_words ties the two forms together on every import.
M32 = 0xFFFFFFFF

def _column(a0, a1, a2, a3):
    return a0 | (a1 << 8) | (a2 << 16) | (a3 << 24)

T0 = [_column(_gmul(s, 2), s, s, _gmul(s, 3)) for s in SBOX]
T1 = [_column(_gmul(s, 3), _gmul(s, 2), s, s) for s in SBOX]
T2 = [_column(s, _gmul(s, 3), _gmul(s, 2), s) for s in SBOX]
T3 = [_column(s, s, _gmul(s, 3), _gmul(s, 2)) for s in SBOX]

def aes_round_words(w0, w1, w2, w3, k0, k1, k2, k3):
    return (T0[w0 & 255] ^ T1[(w1 >> 8) & 255] ^ T2[(w2 >> 16) & 255] ^ T3[w3 >> 24] ^ k0,
            T0[w1 & 255] ^ T1[(w2 >> 8) & 255] ^ T2[(w3 >> 16) & 255] ^ T3[w0 >> 24] ^ k1,
            T0[w2 & 255] ^ T1[(w3 >> 8) & 255] ^ T2[(w0 >> 16) & 255] ^ T3[w1 >> 24] ^ k2,
            T0[w3 & 255] ^ T1[(w0 >> 8) & 255] ^ T2[(w1 >> 16) & 255] ^ T3[w2 >> 24] ^ k3)

def pseudo_words(w, key_words):
    w0, w1, w2, w3 = w
    for k0, k1, k2, k3 in key_words:
        w0, w1, w2, w3 = (T0[w0 & 255] ^ T1[(w1 >> 8) & 255] ^ T2[(w2 >> 16) & 255] ^ T3[w3 >> 24] ^ k0,
                          T0[w1 & 255] ^ T1[(w2 >> 8) & 255] ^ T2[(w3 >> 16) & 255] ^ T3[w0 >> 24] ^ k1,
                          T0[w2 & 255] ^ T1[(w3 >> 8) & 255] ^ T2[(w0 >> 16) & 255] ^ T3[w1 >> 24] ^ k2,
                          T0[w3 & 255] ^ T1[(w0 >> 8) & 255] ^ T2[(w1 >> 16) & 255] ^ T3[w2 >> 24] ^ k3)
    return w0, w1, w2, w3

def _check_words():
    import os
    for _ in range(16):
        b, k = os.urandom(16), os.urandom(16)
        words = aes_round_words(*struct.unpack('<4I', b), *struct.unpack('<4I', k))
        assert struct.pack('<4I', *words) == bytes(aes_round(b, k)), 'table round differs from the plain one'
    keys = [os.urandom(16) for _ in range(10)]
    b = os.urandom(16)
    words = pseudo_words(struct.unpack('<4I', b), [struct.unpack('<4I', k) for k in keys])
    assert struct.pack('<4I', *words) == bytes(pseudo(b, keys)), 'table rounds differ from the plain ones'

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

def cn_state(data, variant, height=0):
    st = keccak1600(data)
    w = struct.unpack('<25Q', st)
    keys = [struct.unpack('<4I', k) for k in expand256(st[0:32])[:10]]
    S = bytearray(2 * 1024 * 1024)
    for n in range(8):
        text = struct.unpack_from('<4I', st, 64 + 16 * n)
        for i in range(16384):
            text = pseudo_words(text, keys)
            struct.pack_into('<4I', S, 128 * i + 16 * n, *text)
    a = [w[0] ^ w[4], w[1] ^ w[5]]
    b = [w[2] ^ w[6], w[3] ^ w[7]]
    b1 = [w[8] ^ w[10], w[9] ^ w[11]]
    div, sq = w[12], w[13]
    tweak = w[24] ^ struct.unpack_from('<Q', data, 35)[0] if variant == 1 else 0
    if variant >= 4:
        code = v4_program(height)
        R = list(struct.unpack_from('<4I', st, 96)) + [0] * 5

    def shuffle(off, a_, b_, b1_):
        q1, q2, q3 = u128(S, off ^ 0x10), u128(S, off ^ 0x20), u128(S, off ^ 0x30)
        put(S, off ^ 0x10, q3[0] + b1_[0], q3[1] + b1_[1])
        put(S, off ^ 0x20, q1[0] + b_[0], q1[1] + b_[1])
        put(S, off ^ 0x30, q2[0] + a_[0], q2[1] + a_[1])
        return q1[0] ^ q2[0] ^ q3[0], q1[1] ^ q2[1] ^ q3[1]

    for _ in range(0x80000):
        j = a[0] & 0x1FFFF0
        r0, r1, r2, r3 = aes_round_words(*struct.unpack_from('<4I', S, j), a[0] & M32, a[0] >> 32,
                                         a[1] & M32, a[1] >> 32)
        c0, c1 = r0 | (r1 << 32), r2 | (r3 << 32)
        if variant >= 2:
            q = shuffle(j, a, b, b1)
            if variant >= 4:
                c0, c1 = c0 ^ q[0], c1 ^ q[1]
        a_start = list(a)
        put(S, j, c0 ^ b[0], c1 ^ b[1])
        if variant == 1:
            t = S[j + 11]
            s = (((t >> 3) & 6) | (t & 1)) << 1
            S[j + 11] = t ^ ((0x75310 >> s) & 0x30)
        k = c0 & 0x1FFFF0
        d0, d1 = u128(S, k)
        if variant >= 4:
            d0 ^= ((R[0] + R[1]) & 0xFFFFFFFF) | (((R[2] + R[3]) & 0xFFFFFFFF) << 32)
            R[4], R[5], R[6] = a[0] & 0xFFFFFFFF, a[1] & 0xFFFFFFFF, b[0] & 0xFFFFFFFF
            R[7], R[8] = b1[0] & 0xFFFFFFFF, b1[1] & 0xFFFFFFFF
            v4_run(code, R)
            a = [a[0] ^ (R[2] | (R[3] << 32)), a[1] ^ (R[0] | (R[1] << 32))]
        elif variant >= 2:
            d0 ^= div ^ ((sq << 32) & M64)
            divisor = ((c0 + 2 * sq) & 0xFFFFFFFF) | 0x80000001
            div = ((c1 // divisor) & 0xFFFFFFFF) + ((c1 % divisor) << 32)
            sq = isqrt((1 << 66) + 4 * ((c0 + div) & M64)) - (1 << 33)
        prod = c0 * d0
        hi, lo = prod >> 64, prod & M64
        if variant == 2:
            x0, x1 = u128(S, k ^ 0x10)
            put(S, k ^ 0x10, x0 ^ hi, x1 ^ lo)
            y0, y1 = u128(S, k ^ 0x20)
            hi ^= y0
            lo ^= y1
        if variant >= 2:
            q = shuffle(k, a_start, b, b1)
            if variant >= 4:
                c0, c1 = c0 ^ q[0], c1 ^ q[1]
        na = [(a[0] + hi) & M64, (a[1] + lo) & M64]
        put(S, k, na[0], na[1] ^ tweak if variant == 1 else na[1])
        a = [na[0] ^ d0, na[1] ^ d1]
        b1 = b
        b = [c0, c1]

    keys = [struct.unpack('<4I', k) for k in expand256(st[32:64])[:10]]
    for n in range(8):
        t0, t1, t2, t3 = struct.unpack_from('<4I', st, 64 + 16 * n)
        for i in range(16384):
            s0, s1, s2, s3 = struct.unpack_from('<4I', S, 128 * i + 16 * n)
            t0, t1, t2, t3 = pseudo_words((t0 ^ s0, t1 ^ s1, t2 ^ s2, t3 ^ s3), keys)
        struct.pack_into('<4I', st, 64 + 16 * n, t0, t1, t2, t3)
    return struct.pack('<25Q', *keccakf(list(struct.unpack('<25Q', st))))

_check_words()

if __name__ == '__main__':
    _self_check()
    msg = b'This is a test of the slow hash with at least forty-three bytes'
    for variant, data, height in [(0, b'', 0), (0, msg[:50], 0), (1, msg[:43], 0), (2, msg[:50], 0),
                                  (2, bytes(range(76)), 0), (4, msg[:50], 1806260), (4, b'', 0)]:
        print(variant, data.hex() or '-', height, cn_state(data, variant, height).hex(), flush=True)
