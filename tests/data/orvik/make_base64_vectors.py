#!/usr/bin/python3
# Regenerate: /usr/bin/python3 tests/data/orvik/make_base64_vectors.py > tests/data/orvik/base64_vectors.txt
# One line per case: hex of the input bytes ("-" for none), a space, Python's base64 of them.
import base64, random
rng = random.Random(20261215)
for n in list(range(0, 10)) + [31, 32, 33, 64, 255]:
    data = bytes(rng.randrange(256) for _ in range(n))
    print((data.hex() or "-"), base64.b64encode(data).decode() or "-")
