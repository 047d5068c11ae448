#!/usr/bin/python3
"""Independent model of block template filling at fork versions 5 and up.

Input file: a header line "median base_reward", then one line per pool transaction in
fee order: "id weight fee key_image ready". Prints the ids chosen, one per line.
The reward of an accepted block weight is the base reward whatever the weight.
"""
import struct
import sys


def float32_truncated(v):
    return int(struct.unpack("f", struct.pack("f", float(v)))[0])


def main(path):
    with open(path) as f:
        header = f.readline().split()
        median, base = int(header[0]), int(header[1])
        rows = [line.split() for line in f if line.strip()]
    max_weight = max(2 * median - 600, 0)
    total, fees, best = 0, 0, base
    seen = set()
    for txid, weight, fee, image, ready in rows:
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
        seen.add(image)
        total += weight
        fees += fee
        best = coinbase
        print(txid)


main(sys.argv[1])
