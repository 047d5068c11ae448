#!/usr/bin/python3
"""Independent model of block template filling at fork versions 5 and up.

Input file: a header line "median base_reward [staking_reserve]", then one line per pool
transaction in fee order: "id weight fee key_image ready [stakes]", where stakes is "-" or
comma-separated "principal:term_days" pairs of the stake outputs. Prints the ids chosen,
one per line. The reward of an accepted block weight is the base reward whatever the
weight. Without a reserve in the header it is 0, which only matters for stake outputs.
"""
import struct
import sys


def float32_truncated(v):
    return int(struct.unpack("f", struct.pack("f", float(v)))[0])


RATES = {10: 33, 30: 100, 90: 300, 180: 500, 365: 1000}


def take_rewards(stakes, reserve):
    """The reserve left after the stake rewards, or None when one of them cannot be paid."""
    if stakes == "-":
        return reserve
    for pair in stakes.split(","):
        principal, term = (int(v) for v in pair.split(":"))
        rate = RATES.get(term)
        if rate is None or principal == 0:
            return None
        reward = rate * (principal // 10000) + (rate * (principal % 10000)) // 10000
        if reward == 0 or principal + reward >= 2 ** 64 or reward > reserve:
            return None
        reserve -= reward
    return reserve


def main(path):
    with open(path) as f:
        header = f.readline().split()
        median, base = int(header[0]), int(header[1])
        reserve = int(header[2]) if len(header) > 2 else 0
        rows = [line.split() for line in f if line.strip()]
    max_weight = max(2 * median - 600, 0)
    total, fees, best = 0, 0, base
    seen = set()
    for row in rows:
        txid, weight, fee, image, ready = row[:5]
        stakes = row[5] if len(row) > 5 else "-"
        weight, fee = int(weight), int(fee)
        if total + weight > max_weight:
            continue
        coinbase = base + fees + fee
        if coinbase >= 2 ** 64:
            continue
        if coinbase < float32_truncated(best):
            continue
        if ready != "1":
            continue
        if image in seen:
            continue
        left = take_rewards(stakes, reserve)
        if left is None:
            continue
        reserve = left
        seen.add(image)
        total += weight
        fees += fee
        best = coinbase
        print(txid)


main(sys.argv[1])
