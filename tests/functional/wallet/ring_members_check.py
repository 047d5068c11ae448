#!/usr/bin/python3
"""Checks ring members a wallet chose against the chain store, read with python3-lmdb.

  ring_members_check.py <store folder> <members file>

Each line of the members file: global index, key and commitment (hex) of one RingCT
member. Prints one line per member that the store does not hold as given or that is
still locked at the store's top, then "checked N".
"""
import sys

from chain_store_reader import chain_store


def main(folder, path):
    with chain_store(folder) as store:
        outputs = store.ringct_outputs()
        top = store.height()
    n = 0
    with open(path) as f:
        for line in f:
            if not line.strip():
                continue
            index, key, commitment = line.split()
            index = int(index)
            n += 1
            if index >= len(outputs):
                print("missing %d" % index)
                continue
            k, c, unlock, height = outputs[index]
            if k.hex() != key or c.hex() != commitment:
                print("differs %d" % index)
            # A coinbase waits for its unlock height; other outputs for 10 blocks.
            if max(unlock, height + 10) > top:
                print("locked %d" % index)
    print("checked %d" % n)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
