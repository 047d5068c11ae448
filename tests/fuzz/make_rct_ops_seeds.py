#!/usr/bin/python3
"""Writes the seeds of rct_ops_fuzz: four 32-byte fields (point A, point B, scalar,
amount) with valid points, a point of order 2, a non-point and an unreduced scalar.
Run from this directory: /usr/bin/python3 make_rct_ops_seeds.py"""
import os

G = bytes([0x58] + [0x66] * 31)
H = bytes.fromhex("8b655970153799af2aeadc9ff1add0ea6c7251d54154cfa92c173a0dd39c1f94")
ORDER2 = bytes.fromhex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")
NOT_POINT = bytes([2] + [0] * 31)
ONE = bytes([1] + [0] * 31)
ALL = bytes([0xFF] * 32)
AMOUNT = (1234567890123).to_bytes(8, "little") + bytes(24)

seeds = {
    "points": G + H + ONE + AMOUNT,
    "identity": ONE + G + ALL + ALL,
    "order2": ORDER2 + H + ONE + AMOUNT,
    "not_a_point_a": NOT_POINT + G + ONE + AMOUNT,
    "not_a_point_b": H + NOT_POINT + ALL + AMOUNT,
}
out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "rct_ops_corpus")
os.makedirs(out, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
