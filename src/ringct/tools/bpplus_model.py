#!/usr/bin/python3
"""Integer model of the Bulletproof+ unit: its generators, its transcript seed and the
verification equation of one proof, on top of the RingCT model.

  bpplus_model.py generators IDX...     (prints "idx Gi Hi" a line)
  bpplus_model.py transcript            (the seed point)
  bpplus_model.py check PROOF_TEXT      (prints "neutral" or "not neutral")
  bpplus_model.py vectors               (the committed generator table of the tests)

The proof text holds one "name hex" a line: V, A, A1, B, r1, s1, d1, then every L, then
every R, in round order.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from rct_model import G_BYTES, H_BYTES, decode, encode, hash_to_point, hs, keccak256, l, mul, scalar  # noqa: E402
from ed25519_model import IDENTITY, varint  # noqa: E402
import ed25519_sodium as sodium  # noqa: E402

GEN_DOMAIN = b"bulletproof_plus"
TRANSCRIPT_DOMAIN = b"bulletproof_plus_transcript"


def generator(idx):
    return hash_to_point(keccak256(H_BYTES + GEN_DOMAIN + varint(idx)))


def Gi(i):
    return generator(2 * i + 1)


def Hi(i):
    return generator(2 * i)


def transcript_seed():
    return encode(hash_to_point(keccak256(TRANSCRIPT_DOMAIN)))


def hs_int(*parts):
    return scalar(hs(b"".join(parts)))


def to_bytes(x):
    return (x % l).to_bytes(32, "little")


def read_proof(path):
    proof = {"V": [], "L": [], "R": []}
    with open(path) as f:
        for line in f:
            name, value = line.split()
            raw = bytes.fromhex(value)
            if name in ("V", "L", "R"):
                proof[name].append(raw)
            else:
                proof[name] = raw
    return proof


def point8(b):
    """8 times the point encoded b, encoded."""
    P = decode(b)
    if P is None:
        raise ValueError("not a point")
    return encode(mul(8, P))


def equation(proof):
    """The weighted sum of one proof with weight 1; the neutral point when it is valid."""
    V, L, R = proof["V"], proof["L"], proof["R"]
    r1, s1, d1 = (scalar(proof[k]) for k in ("r1", "s1", "d1"))
    rounds = len(L)
    logM = 0
    while (1 << logM) < len(V):
        logM += 1
    M = 1 << logM
    MN = 64 * M
    assert rounds == 6 + logM and len(R) == rounds

    T = transcript_seed()
    T = hs(T + hs(b"".join(V)))
    y = T = hs(T + proof["A"])
    z = T = hs(y)
    cs = []
    for k in range(rounds):
        T = hs(T + L[k] + R[k])
        cs.append(scalar(T))
    e = hs_int(T, proof["A1"], proof["B"])
    y, z = scalar(y), scalar(z)
    e2 = e * e % l

    cinv = [pow(c, l - 2, l) for c in cs]

    def P(i):
        out = 1
        for k in range(rounds):
            bit = (i >> (rounds - 1 - k)) & 1
            out = out * (cs[k] if bit else cinv[k]) % l
        return out

    def dval(i):
        j, b = divmod(i, 64)
        return pow(z, 2 * (j + 1), l) * pow(2, b, l) % l

    yinv = pow(y, l - 2, l)
    S_d = (2**64 - 1) * sum(pow(z, 2 * k, l) for k in range(1, M + 1)) % l
    S_y = sum(pow(y, k, l) for k in range(1, MN + 1)) % l

    terms = []
    for i in range(MN):
        g = (e * r1 * pow(yinv, i, l) * P(i) + e2 * z) % l
        h = (e * s1 * P(MN - 1 - i) - e2 * z - e2 * pow(y, MN - i, l) * dval(i)) % l
        terms.append((g, encode(Gi(i))))
        terms.append((h, encode(Hi(i))))
    terms.append((d1 % l, G_BYTES))
    hcoef = (r1 * y * s1 + e2 * (pow(y, MN + 1, l) * z * S_d + (z * z - z) * S_y)) % l
    terms.append((hcoef, H_BYTES))
    for j, Vj in enumerate(V):
        terms.append(((-e2 * pow(y, MN + 1, l) * pow(z, 2 * (j + 1), l)) % l, point8(Vj)))
    terms.append((l - 1, point8(proof["B"])))
    terms.append(((-e) % l, point8(proof["A1"])))
    terms.append(((-e2) % l, point8(proof["A"])))
    for k in range(rounds):
        ck = cs[k]
        cki = cinv[k]
        terms.append(((-e2 * ck * ck) % l, point8(L[k])))
        terms.append(((-e2 * cki * cki) % l, point8(R[k])))
    return decode(sodium.multi_mul(terms))


def main(argv):
    cmd = argv[1]
    if cmd == "generators":
        for a in argv[2:]:
            i = int(a)
            print(i, encode(Gi(i)).hex(), encode(Hi(i)).hex())
    elif cmd == "transcript":
        print(transcript_seed().hex())
    elif cmd == "vectors":
        print("# written by: src/ringct/tools/bpplus_model.py vectors")
        for i in (0, 1, 127, 128, 1023):
            print("gen", i, encode(Gi(i)).hex(), encode(Hi(i)).hex())
        # Raw derivation indices around the varint steps (127 = 7f, 128 = 80 01, 2047 = ff 0f).
        for idx in (0, 1, 127, 128, 2047):
            print("exponent", idx, encode(generator(idx)).hex())
        print("transcript", transcript_seed().hex())
    elif cmd == "check":
        print("neutral" if equation(read_proof(argv[2])) == IDENTITY else "not neutral")
    else:
        raise SystemExit("unknown command " + cmd)


if __name__ == "__main__":
    main(sys.argv)
