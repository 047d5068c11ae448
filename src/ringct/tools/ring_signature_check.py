#!/usr/bin/python3
"""Recomputes the challenge chain of a CLSAG, MLSAG or Borromean signature on Python
integers, its sums of products through libsodium, and prints "ok" when it closes, "bad"
when it does not.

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
import ed25519_sodium as sodium  # noqa: E402

L_ORDER = m.l


def point(b):
    pt = m.decode(b)
    if pt is None:
        raise ValueError("not a point")
    return pt


def dec(b):
    """The strict decoding's verdict on b; points travel as their encodings."""
    return m.encode(point(b))


BASE = m.encode(m.G)


def keccak256(data):
    h = keccak.new(digest_bits=256)
    h.update(data)
    return h.digest()


def hs(data):
    return int.from_bytes(keccak256(data), "little") % L_ORDER


def hp(key):
    pt, _ = m.hash_map(keccak256(key))
    return m.encode(m.mul(8, pt))


def sc(b):
    return int.from_bytes(b, "little")


def tag(text):
    return text.encode().ljust(32, b"\0")


def combo(*terms):
    return sodium.multi_mul((k % L_ORDER, pt) for k, pt in terms)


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
    neg_Co = m.encode(m.neg(point(Co)))
    D8 = m.encode(m.mul(8, point(D)))
    Ip = dec(I)
    c = sc(c1)
    for i in range(n):
        Pi = dec(ring[i][0])
        Cd = sodium.add(dec(ring[i][1]), neg_Co)
        u, v = mu_P * c, mu_C * c
        L = combo((s[i], BASE), (u, Pi), (v, Cd))
        R = combo((s[i], hp(ring[i][0])), (u, Ip), (v, D8))
        c = hs(prefix + L + R)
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
                linked += pk[i][j] + Lp + Rp
            else:
                plain += pk[i][j] + Lp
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
        c = hs(LL)
        second += combo((c, P2[i]), (r1[i], BASE))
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
