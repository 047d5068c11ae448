#!/usr/bin/python3
"""Cases for the proof-of-work test, decided with Python's unbounded integers.

Prints one case a line: <hash as 64 hex digits> <difficulty as hex> <1 if met, else 0>.
The hash bytes are the little-endian 256-bit number; a hash meets D when H * D < 2**256.
"""
import random

LIMIT = 1 << 256


def line(h, d):
    assert 0 <= h < LIMIT and 0 <= d < (1 << 128)
    print("%s %x %d" % (h.to_bytes(32, "little").hex(), d, 1 if h * d < LIMIT else 0))


def main():
    rng = random.Random(20261215)
    # fixed edges
    for d in (0, 1):
        line(LIMIT - 1, d)
    for d in (2, 1 << 32, (1 << 64) - 1, 1 << 64, (1 << 128) - 1):
        line(0, d)
    line(1 << 224, 1 << 32)              # product exactly 2^256
    line((1 << 224) - 1, 1 << 32)        # just below
    line(1 << 192, 1 << 64)              # exactly 2^256, wide path
    line((1 << 192) - 1, 1 << 64)
    line(1 + (1 << 64) + (1 << 128) + (1 << 192), (1 << 64) - 1)   # 2^256 - 1: met
    line(2 + (1 << 64) + (1 << 128) + (1 << 192), (1 << 64) - 1)   # just over
    line(1 + (1 << 128), (1 << 128) - 1)                           # 2^256 - 1, wide
    line(2 + (1 << 128), (1 << 128) - 1)
    # top word 2^32 fails a difficulty of 2^32 at the first multiplication
    line((1 << 32) << 192, 1 << 32)
    # boundaries for random difficulties of every width: floor((2^256-1)/D) meets, one more fails
    for bits in list(range(1, 129)) * 4:
        d = rng.getrandbits(bits) | (1 << (bits - 1))
        h = (LIMIT - 1) // d
        line(h, d)
        if h + 1 < LIMIT:
            line(h + 1, d)
    # random hashes against random difficulties, small ones mostly met
    for _ in range(2000):
        bits = rng.choice((8, 16, 32, 48, 63, 64, 65, 96, 127, 128))
        d = rng.getrandbits(bits)
        hbits = rng.choice((256, 250, 230, 200, 190, 128))
        line(rng.getrandbits(hbits), d)


if __name__ == "__main__":
    main()
