"""Products and sums of Ed25519 points through libsodium (python3-nacl), for the models
that add up hundreds of products. Points travel as their 32-byte encodings.

libsodium refuses some inputs the models must still answer for: a product whose point
has small order or lies outside the prime subgroup, a product that comes out neutral, a
scalar of zero. Every refusal is answered by the integer model instead, so the results
are the model's exactly. Encodings the model's strict decoding refuses (y >= p, x = 0
with the sign bit, no square root) are refused here too, with ValueError.
"""
import nacl.bindings as sodium
from nacl.exceptions import RuntimeError as SodiumRefused

import ed25519_model as m

IDENTITY_BYTES = m.encode(m.IDENTITY)
_Y_MASK = (1 << 255) - 1


def _check_canonical(b):
    # The part of the strict decoding libsodium's sum does not do itself; a y without an
    # x on the curve is refused by libsodium and then by the model below.
    v = int.from_bytes(b, "little")
    y = v & _Y_MASK
    if y >= m.p or (v >> 255 and y in (1, m.p - 1)):
        raise ValueError("not a point")


def _decoded(b):
    P = m.decode(b)
    if P is None:
        raise ValueError("not a point")
    return P


def mul(k, b):
    """k times the point encoded b, as an encoding; k an integer (zero or below: neutral)."""
    _check_canonical(b)
    if k > 0:
        try:
            # Success means b lies in the prime subgroup, where k and k mod l agree.
            return sodium.crypto_scalarmult_ed25519_noclamp((k % m.l).to_bytes(32, "little"), b)
        except SodiumRefused:
            pass
    return m.encode(m.mul(k, _decoded(b)))


def add(a, b):
    _check_canonical(a)
    _check_canonical(b)
    try:
        return sodium.crypto_core_ed25519_add(a, b)
    except SodiumRefused:
        return m.encode(m.add(_decoded(a), _decoded(b)))


def multi_mul(terms):
    """The sum of k·P over (k, encoding of P) pairs, as an encoding."""
    acc = IDENTITY_BYTES
    for k, b in terms:
        acc = add(acc, mul(k, b))
    return acc
