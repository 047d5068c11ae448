#!/usr/bin/python3
"""Integer model of the classic range-proof generators, of multi-scalar sums over any
curve points with full 256-bit scalars, and of the two per-proof verification equations.

Commands:
  bp_model.py generators                 Gi and Hi at indices 0, 1, 127, 128, 1023
  bp_model.py multiexp < TERMS           "scalarhex pointhex" lines -> encoded sum
  bp_model.py check_proof FILE           "neutral" when both equations of the proof hold
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "crypto", "tools"))

from ed25519_model import G, IDENTITY, decode, encode, l, mul, varint  # noqa: E402
from rct_model import H_BYTES, H_POINT, hash_to_point, hs, keccak256  # noqa: E402
import ed25519_sodium as sodium  # noqa: E402

DOMAIN = b"bulletproof"
INDICES = [0, 1, 127, 128, 1023]


def generator(idx):
    """8 times the curve map of Keccak(Keccak(H || domain || varint(idx)))."""
    return hash_to_point(keccak256(H_BYTES + DOMAIN + varint(idx)))


def Gi(i):
    return generator(2 * i + 1)


def Hi(i):
    return generator(2 * i)


def sc(b):
    return int.from_bytes(b, "little")


def multiexp(terms):
    return decode(sodium.multi_mul((s, encode(P)) for s, P in terms))


def hs_cat(*parts):
    return sc(hs(b"".join(parts)))


def key(v):
    return (v % l).to_bytes(32, "little")


def check_proof(fields):
    """fields: name -> list of 32-byte values (V, A, S, T1, T2, taux, mu, L, R, a, b, t)."""
    V, L, R = fields["V"], fields["L"], fields["R"]
    A, S, T1, T2 = (fields[n][0] for n in ("A", "S", "T1", "T2"))
    taux, mu, a, b, t = (sc(fields[n][0]) for n in ("taux", "mu", "a", "b", "t"))
    m = len(V)
    M, logM = 1, 0
    while M < m:
        M, logM = M * 2, logM + 1
    rounds = 6 + logM
    if len(L) != rounds or len(R) != rounds:
        return False
    MN = 64 * M
    c = hs(b"".join(V))
    y = hs_cat(c, A, S)
    z = sc(hs(key(y)))
    x = hs_cat(key(z), key(z), T1, T2)
    x_ip = hs_cat(key(x), key(x), key(taux), key(mu), key(t))
    w, prev = [], key(x_ip)
    for k in range(rounds):
        wk = hs_cat(prev, L[k], R[k])
        w.append(wk)
        prev = key(wk)
    pt = lambda bts: mul(8, decode(bts))  # noqa: E731

    ysum = sum(pow(y, i, l) for i in range(MN)) % l
    delta = ((z - z * z) * ysum - sum(pow(z, j + 2, l) * (2**64 - 1) for j in range(1, M + 1))) % l
    eq1 = [(pow(z, j + 2, l), pt(V[j])) for j in range(m)]
    eq1 += [(x, pt(T1)), (x * x % l, pt(T2)), ((-taux) % l, G), ((delta - t) % l, H_POINT)]
    if multiexp(eq1) != IDENTITY:
        return False

    winv = [pow(wk, l - 2, l) for wk in w]
    yinv = pow(y, l - 2, l)

    def s_of(i):
        v = 1
        for k in range(rounds):
            v = v * (w[k] if (i >> (rounds - 1 - k)) & 1 else winv[k]) % l
        return v

    eq2 = [(1, pt(A)), (x, pt(S)), ((-mu) % l, G), (x_ip * (t - a * b) % l, H_POINT)]
    for k in range(rounds):
        eq2 += [(w[k] * w[k] % l, pt(L[k])), (winv[k] * winv[k] % l, pt(R[k]))]
    for i in range(MN):
        g = (a * s_of(i) + z) % l
        h = pow(yinv, i, l) * (b * s_of(MN - 1 - i) - z * pow(y, i, l) - pow(z, 2 + i // 64, l) * (1 << (i % 64))) % l
        eq2 += [((-g) % l, Gi(i)), ((-h) % l, Hi(i))]
    return multiexp(eq2) == IDENTITY


def read_fields(path):
    fields = {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2:
                fields.setdefault(parts[0], []).append(bytes.fromhex(parts[1]))
    return fields


def main(argv):
    cmd = argv[1]
    if cmd == "generators":
        for i in INDICES:
            print("Gi", i, encode(Gi(i)).hex())
            print("Hi", i, encode(Hi(i)).hex())
    elif cmd == "multiexp":
        terms = []
        for line in sys.stdin:
            parts = line.split()
            if len(parts) == 2:
                P = decode(bytes.fromhex(parts[1]))
                assert P is not None
                terms.append((sc(bytes.fromhex(parts[0])), P))
        print(encode(multiexp(terms)).hex())
    elif cmd == "check_proof":
        print("neutral" if check_proof(read_fields(argv[2])) else "not neutral")
    else:
        raise SystemExit("unknown command " + cmd)


if __name__ == "__main__":
    main(sys.argv)
