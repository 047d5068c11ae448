#!/usr/bin/python3
"""Message-store file key vectors, from the independent CryptoNight model in
tests/data/slow_hash/cn_reference.py: the key is one CryptoNight hash of the 32 bytes of
the wallet's view secret key. Final hashes: BLAKE-256 from npm blake-hash (node,
TAVREL_NODE_MODULES) and Skein-512-256 from python3-botan; view keys whose states pick
another final hash are passed over. The view keys are reduced Keccak-256 hashes of
fixed labels, so each is a valid secret key.
Usage: TAVREL_NODE_MODULES=... /usr/bin/python3 make_mms_key_vectors.py [count] > mms_keys.txt
Line format: <view secret key hex> <file key hex>"""
import sys

from Cryptodome.Hash import keccak

import make_password_key_vectors as vectors  # noqa: E402  (sets up cn_reference and botan)

ORDER = 2**252 + 27742317777372353535851937790883648493


def view_key(i):
    digest = keccak.new(digest_bits=256, data=('message-store-view-%d' % i).encode()).digest()
    return (int.from_bytes(digest, 'little') % ORDER).to_bytes(32, 'little')


def main():
    wanted = int(sys.argv[1]) if len(sys.argv) > 1 else 2
    found = 0
    i = 0
    while found < wanted:
        key = view_key(i)
        i += 1
        file_key = vectors.slow_hash(key)
        if file_key is None:
            continue
        print(key.hex(), file_key.hex(), flush=True)
        found += 1


if __name__ == '__main__':
    main()
