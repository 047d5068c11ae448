#!/usr/bin/python3
"""Independent check of transaction proof texts, on the integer curve model.

  tx_proof_check.py CASES.json

CASES.json is a list of objects: "proof" (the text), "txid" (hex), "message", "tx_pubs"
(hex: the transaction public key, then the additional ones), "view" and "spend" (hex keys
of the checked address), "subaddress" (bool) and, for out proofs, "secrets" (hex: the
transaction secret keys, in the same order). Prints one line per case: the validity of
each pair as 1 or 0, then "secrets-ok" or "secrets-bad" when secrets were given (each
shared secret must be r·A for its secret key r).
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "src", "crypto", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "src", "ringct", "tools"))

from ed25519_model import G, add, decode, encode, l, mul  # noqa: E402
from rct_model import hs, keccak256  # noqa: E402

ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"
# Characters of an encoded block of n bytes.
BLOCK_CHARS = [0, 2, 3, 5, 6, 7, 9, 10, 11]


def base58_decode(text):
    out = b""
    for at in range(0, len(text), 11):
        chunk = text[at:at + 11]
        size = BLOCK_CHARS.index(len(chunk))
        value = 0
        for ch in chunk:
            value = value * 58 + ALPHABET.index(ch)
        if value >= 1 << (8 * size):
            raise ValueError("block overflows")
        out += value.to_bytes(size, "big")
    return out


def point(hexkey):
    return decode(bytes.fromhex(hexkey))


def check_pair(prefix_hash, R, A, B, D, sig, version):
    """The proof that one scalar links R (to G or B) and D (to A)."""
    c = int.from_bytes(sig[:32], "little")
    r = int.from_bytes(sig[32:], "little")
    if c >= l or r >= l:
        return False
    Rp, Ap, Dp = decode(R), decode(A), decode(D)
    Bp = decode(B) if B is not None else None
    if Rp is None or Ap is None or Dp is None or (B is not None and Bp is None):
        return False
    X = add(mul(c, Rp), mul(r, Bp if Bp is not None else G))
    Y = add(mul(c, Dp), mul(r, Ap))
    data = prefix_hash + D + encode(X) + encode(Y)
    if version == 2:
        data += keccak256(b"TXPROOF_V2") + R + A + (B if B is not None else bytes(32))
    return int.from_bytes(hs(data), "little") == c


def check_case(case):
    text = case["proof"]
    out_proof = text.startswith("Out")
    header = 10 if out_proof else 9
    version = 1 if text[header - 2:header] == "V1" else 2
    body = text[header:]
    pairs = [(base58_decode(body[i:i + 44]), base58_decode(body[i + 44:i + 132])) for i in range(0, len(body), 132)]
    prefix_hash = keccak256(bytes.fromhex(case["txid"]) + case["message"].encode())
    A = bytes.fromhex(case["view"])
    B = bytes.fromhex(case["spend"]) if case["subaddress"] else None
    marks = []
    for i, (D, sig) in enumerate(pairs):
        R = bytes.fromhex(case["tx_pubs"][i])
        marks.append("1" if (check_pair(prefix_hash, R, A, B, D, sig, version) if out_proof else
                             check_pair(prefix_hash, A, R, B, D, sig, version)) else "0")
    line = " ".join(marks)
    if "secrets" in case:
        A_point = point(case["view"])
        ok = len(case["secrets"]) == len(pairs)
        for i, s in enumerate(case["secrets"][:len(pairs)]):
            r = int.from_bytes(bytes.fromhex(s), "little")
            ok = ok and pairs[i][0] == encode(mul(r, A_point))
        line += " secrets-ok" if ok else " secrets-bad"
    return line


def main(argv):
    with open(argv[1]) as f:
        cases = json.load(f)
    for case in cases:
        print(check_case(case))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
