#!/usr/bin/python3
"""Recomputes the challenge chain of a CLSAG, MLSAG or Borromean signature on Python
integers, its sums of products through libsodium, and prints "ok" when it closes, "bad"
when it does not. A CLSAG is also refused ("bad: " and the reason) when a scalar is not
below l or the key image is the identity or lies outside the prime-order subgroup. The
balance kind checks that the pseudo-outputs add up to the output commitments and fee·H.

Input on stdin, hex keys separated by white space, the first word naming the kind:
  clsag n message Co I D c1 (P[i] Cn[i]) * n  s[i] * n
  mlsag cols rows dsRows message pk[i][j] (column by column) ss[i][j] (same order)
        cc keyImages[j] * dsRows
  borromean P1[i] * 64  P2[i] * 64  responses0 * 64  responses1 * 64  challenge
  balance fee n pseudo_out[i] * n  m commitment[j] * m
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "crypto", "tools"))

from Cryptodome.Hash import keccak  # noqa: E402

import ed25519_model as m  # noqa: E402
import ed25519_sodium as sodium  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from rct_model import H_BYTES  # noqa: E402

L_ORDER = m.l
IDENTITY = m.encode(m.IDENTITY)


class refused(Exception):
    """A signature refused before its chain is computed; the text says why."""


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


def canonical(name, b):
    """The scalar of b, refused unless it is below l: a response plus l closes the same
    chain, so a reduced reading would let one signature take many encodings."""
    k = sc(b)
    if k >= L_ORDER:
        raise refused("%s not below l" % name)
    return k


def subgroup_image(b):
    """A key image must be a point of the prime-order subgroup other than the identity; a
    torsion component would give one output many images."""
    if b == IDENTITY:
        raise refused("key image is the identity")
    if m.mul(L_ORDER, point(b)) != m.IDENTITY:
        raise refused("key image outside the prime-order subgroup")
    return dec(b)


def clsag(words):
    n = int(words.pop(0))
    msg, Co, I, D, c1 = (bytes.fromhex(words.pop(0)) for _ in range(5))
    ring = [(bytes.fromhex(words.pop(0)), bytes.fromhex(words.pop(0))) for _ in range(n)]
    s = [canonical("response s[%d]" % i, bytes.fromhex(words.pop(0))) for i in range(n)]
    canonical("challenge c1", c1)
    Ip = subgroup_image(I)
    Pk = b"".join(p for p, _ in ring)
    Cn = b"".join(c for _, c in ring)
    tail = Pk + Cn + I + D + Co
    mu_P = hs(tag("CLSAG_agg_0") + tail)
    mu_C = hs(tag("CLSAG_agg_1") + tail)
    prefix = tag("CLSAG_round") + Pk + Cn + Co + msg
    neg_Co = m.encode(m.neg(point(Co)))
    D8 = m.encode(m.mul(8, point(D)))
    c = sc(c1)
    for i in range(n):
        Pi = dec(ring[i][0])
        Cd = sodium.add(dec(ring[i][1]), neg_Co)
        u, v = mu_P * c, mu_C * c
        L = combo((s[i], BASE), (u, Pi), (v, Cd))
        R = combo((s[i], hp(ring[i][0])), (u, Ip), (v, D8))
        c = hs(prefix + L + R)
    if c != sc(c1):
        raise refused("challenge chain does not close")
    return True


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


def balance(words):
    """Sum of pseudo-outputs = sum of output commitments + fee·H, as encoded points."""
    fee = int(words.pop(0))
    pseudo = [dec(bytes.fromhex(words.pop(0))) for _ in range(int(words.pop(0)))]
    outs = [dec(bytes.fromhex(words.pop(0))) for _ in range(int(words.pop(0)))]
    ins = IDENTITY
    for c in pseudo:
        ins = sodium.add(ins, c)
    total = sodium.mul(fee, H_BYTES)
    for c in outs:
        total = sodium.add(total, c)
    if ins != total:
        raise refused("amounts do not balance")
    return True


def main():
    words = sys.stdin.read().split()
    kind = words.pop(0)
    check = {"clsag": clsag, "mlsag": mlsag, "borromean": borromean, "balance": balance}[kind]
    try:
        print("ok" if check(words) else "bad")
    except refused as e:
        print("bad: %s" % e)
    except ValueError:
        print("bad: not a point")


if __name__ == "__main__":
    main()
