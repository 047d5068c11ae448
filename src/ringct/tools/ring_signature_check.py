#!/usr/bin/python3
"""Recomputes the challenge chain of a CLSAG, MLSAG or Borromean signature on Python
integers and prints "ok" when it closes, "bad" when it does not.

Input on stdin, hex keys separated by white space, the first word naming the kind:
  clsag n message Co I D c1 (P[i] Cn[i]) * n  s[i] * n
  mlsag cols rows dsRows message pk[i][j] (column by column) ss[i][j] (same order)
        cc keyImages[j] * dsRows
  borromean P1[i] * 64  P2[i] * 64  responses0 * 64  responses1 * 64  challenge
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "crypto", "tools"))

from Cryptodome.Hash import keccak  # noqa: E402

import ed25519_model as m  # noqa: E402

P = m.p
L_ORDER = m.l


# Extended coordinates (X, Y, Z, T), to keep the multiplications free of inversions.
def ext(pt):
    x, y = pt
    return (x, y, 1, x * y % P)


def ext_add(a, b):
    x1, y1, z1, t1 = a
    x2, y2, z2, t2 = b
    A = (y1 - x1) * (y2 - x2) % P
    B = (y1 + x1) * (y2 + x2) % P
    C = 2 * m.d * t1 * t2 % P
    D = 2 * z1 * z2 % P
    E, F, G, H = B - A, D - C, D + C, B + A
    return (E * F % P, G * H % P, F * G % P, E * H % P)


def ext_mul(k, a):
    r = (0, 1, 1, 0)
    while k:
        if k & 1:
            r = ext_add(r, a)
        a = ext_add(a, a)
        k >>= 1
    return r


def affine(a):
    x, y, z, _ = a
    zi = m.inv(z)
    return (x * zi % P, y * zi % P)


def enc(a):
    return m.encode(affine(a))


def dec(b):
    pt = m.decode(b)
    if pt is None:
        raise ValueError("not a point")
    return ext(pt)


BASE = ext(m.G)


def keccak256(data):
    h = keccak.new(digest_bits=256)
    h.update(data)
    return h.digest()


def hs(data):
    return int.from_bytes(keccak256(data), "little") % L_ORDER


def hp(key):
    pt, _ = m.hash_map(keccak256(key))
    return ext_mul(8, ext(pt))


def sc(b):
    return int.from_bytes(b, "little")


def tag(text):
    return text.encode().ljust(32, b"\0")


def combo(*terms):
    acc = (0, 1, 1, 0)
    for k, pt in terms:
        acc = ext_add(acc, ext_mul(k % L_ORDER, pt))
    return acc


def clsag(words):
    n = int(words.pop(0))
    msg, Co, I, D, c1 = (bytes.fromhex(words.pop(0)) for _ in range(5))
    ring = [(bytes.fromhex(words.pop(0)), bytes.fromhex(words.pop(0))) for _ in range(n)]
    s = [sc(bytes.fromhex(words.pop(0))) for _ in range(n)]
    Pk = b"".join(p for p, _ in ring)
    Cn = b"".join(c for _, c in ring)
    tail = Pk + Cn + I + D + Co
    mu_P = hs(tag("CLSAG_agg_0") + tail)
    mu_C = hs(tag("CLSAG_agg_1") + tail)
    prefix = tag("CLSAG_round") + Pk + Cn + Co + msg
    neg_Co = dec(Co)
    neg_Co = ((-neg_Co[0]) % P, neg_Co[1], neg_Co[2], (-neg_Co[3]) % P)
    D8 = ext_mul(8, dec(D))
    Ip = dec(I)
    c = sc(c1)
    for i in range(n):
        Pi = dec(ring[i][0])
        Cd = ext_add(dec(ring[i][1]), neg_Co)
        u, v = mu_P * c, mu_C * c
        L = combo((s[i], BASE), (u, Pi), (v, Cd))
        R = combo((s[i], hp(ring[i][0])), (u, Ip), (v, D8))
        c = hs(prefix + enc(L) + enc(R))
    return c == sc(c1)


def mlsag(words):
    cols, rows, ds = (int(words.pop(0)) for _ in range(3))
    msg = bytes.fromhex(words.pop(0))
    pk = [[bytes.fromhex(words.pop(0)) for _ in range(rows)] for _ in range(cols)]
    ss = [[sc(bytes.fromhex(words.pop(0))) for _ in range(rows)] for _ in range(cols)]
    cc = sc(bytes.fromhex(words.pop(0)))
    ki = [dec(bytes.fromhex(words.pop(0))) for _ in range(ds)]
    c = cc
    for i in range(cols):
        linked, plain = b"", b""
        for j in range(rows):
            Lp = combo((ss[i][j], BASE), (c, dec(pk[i][j])))
            if j < ds:
                Rp = combo((ss[i][j], hp(pk[i][j])), (c, ki[j]))
                linked += pk[i][j] + enc(Lp) + enc(Rp)
            else:
                plain += pk[i][j] + enc(Lp)
        c = hs(msg + linked + plain)
    return c == cc


def borromean(words):
    P1 = [dec(bytes.fromhex(words.pop(0))) for _ in range(64)]
    P2 = [dec(bytes.fromhex(words.pop(0))) for _ in range(64)]
    r0 = [sc(bytes.fromhex(words.pop(0))) for _ in range(64)]
    r1 = [sc(bytes.fromhex(words.pop(0))) for _ in range(64)]
    ch = sc(bytes.fromhex(words.pop(0)))
    second = b""
    for i in range(64):
        LL = combo((ch, P1[i]), (r0[i], BASE))
        c = hs(enc(LL))
        second += enc(combo((c, P2[i]), (r1[i], BASE)))
    return hs(second) == ch


def main():
    words = sys.stdin.read().split()
    kind = words.pop(0)
    check = {"clsag": clsag, "mlsag": mlsag, "borromean": borromean}[kind]
    try:
        good = check(words)
    except ValueError:
        good = False
    print("ok" if good else "bad")


if __name__ == "__main__":
    main()
