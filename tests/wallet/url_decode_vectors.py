#!/usr/bin/python3
"""Prints URL-decoding cases as "<input hex> <whole> <by escape> <clean>" lines, decoded by
Python's urllib.parse.unquote_to_bytes: <whole> decodes the input at once; <by escape>
cuts it first into three-character pieces at each "%" that has two characters after it,
and single characters elsewhere, and decodes each piece alone, so a malformed escape keeps
its three characters; <clean> is 1 when no "%" starts a malformed escape, where the two
agree. Fixed corner cases first, then seeded random texts rich in "%" and hex digits."""
import random
import sys
import urllib.parse

HEX = b"0123456789abcdefABCDEF"
FIXED = [b"", b"%", b"%4", b"%41", b"%%41", b"%4%41", b"%zz", b"%G1", b"%1G", b"a%20b", b"%7e%7E",
         b"+", b"%2B", b"%00", b"%ff%FF", b"100%", b"%%", b"%%%", b"=&?", b"%C3%A9", b"\xc3\xa9", b"%e2%82%ac"]
ALPHABET = b"%%%0123456789abcdefABCDEFgGzZ+=&? \x00\xff"


def pieces(text):
    i = 0
    while i < len(text):
        step = 3 if text[i:i + 1] == b"%" and i + 2 < len(text) else 1
        yield text[i:i + step]
        i += step


def clean(text):
    return all(not (p[:1] == b"%" and len(p) == 3) or (p[1] in HEX and p[2] in HEX) for p in pieces(text))


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    rng = random.Random(20261217)
    cases = list(FIXED)
    for _ in range(count):
        cases.append(bytes(rng.choice(ALPHABET) for _ in range(rng.randrange(0, 12))))
    for case in cases:
        whole = urllib.parse.unquote_to_bytes(case)
        by_escape = b"".join(urllib.parse.unquote_to_bytes(p) for p in pieces(case))
        # "-" stands for the empty text so that every line has four fields.
        print(case.hex() or "-", whole.hex() or "-", by_escape.hex() or "-", int(clean(case)))


if __name__ == "__main__":
    main()
