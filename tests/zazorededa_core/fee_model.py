#!/usr/bin/python3
"""Fee arithmetic in plain Python integers, as an independent reference.

Reads lines from stdin and prints one line of results per input line:
  base R M v         -> base fee per kB or per byte
  levels R Mnw Mlw   -> the four 2021 levels
  round A D          -> A rounded up to D significant digits
"""
import sys


def min_block_weight(v):
    if v < 2:
        return 20000
    if v < 5:
        return 60000
    return 300000


def round_up(a, digits):
    s = str(a)
    if len(s) <= digits or int(s[digits:]) == 0:
        return a
    head = int(s[:digits]) + 1
    return head * 10 ** (len(s) - digits)


def base_fee(r, m, v):
    z = min_block_weight(v)
    m = max(m, z)
    if v >= 15:
        f = (r * 3000 // m // m) % 2 ** 64
        f -= f // 20
        return max(f, 30)
    if v >= 8:
        return (r * 3000 // m // z) // 5
    base = 200000 if v < 5 else 40000
    u = (base * z) // m
    return (u * r // 1000000000) % 2 ** 64


def levels(r, mnw, mlw):
    mfw = min(mnw, mlw)
    low = r * 3000 // (mfw * mfw)
    normal = r * 12000 // (mfw * mfw)
    medium = r * 48000 // (mfw * 300000)
    high = max(4 * medium, 4 * mfw * medium // (mnw * 96000 // 300000))
    return [max(30, round_up(x, 2)) for x in (low, normal, medium, high)]


for line in sys.stdin:
    w = line.split()
    if not w:
        continue
    if w[0] == "base":
        print(base_fee(int(w[1]), int(w[2]), int(w[3])))
    elif w[0] == "levels":
        print(" ".join(str(x) for x in levels(int(w[1]), int(w[2]), int(w[3]))))
    elif w[0] == "round":
        print(round_up(int(w[1]), int(w[2])))
