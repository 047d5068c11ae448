#!/usr/bin/python3
"""A multisig group's outputs found in the node's LMDB store by python3-lmdb, with the
group's keys and nothing of the program under test: the transactions from a height on,
each output of the group's main address, its amount (clear in a coinbase, else decoded
and checked against its commitment), its full key image from every share of the group
(the multisig model's composite image) and whether an input of the chain spends it.

  multisig_store_scan.py LMDB_DIR FROM_HEIGHT VIEW_SECRET SPEND_PUBLIC SHARE...

Prints one "output KEY AMOUNT IMAGE spent|unspent" line per output in chain order, then
"balance N", the sum of the unspent amounts.
"""
import os
import struct
import sys

import lmdb

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "functional", "wallet"))
sys.path.insert(0, os.path.join(HERE, "..", "multisig"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "src", "ringct", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "src", "crypto", "tools"))

import ed25519_model as ed  # noqa: E402
import multisig_model  # noqa: E402
import rct_model  # noqa: E402
import tx_blob_reader as reader  # noqa: E402
from cache_reader import Reader  # noqa: E402

ZERO_KEY = struct.pack("<Q", 0)


def num(b):
    return int.from_bytes(b, "little")


def tx_public_key(extra):
    """The first transaction public key of an extra field; None when it has none."""
    r = Reader(bytes(extra))
    while r.left():
        tag = r.take(1)[0]
        if tag == 0x01:
            return r.take(32)
        if tag == 0x02:
            r.take(r.varint())
        elif tag == 0x04:
            for _ in range(r.varint()):
                r.take(32)
        elif tag == 0x00:
            continue
        else:
            return None
    return None


def transactions(folder, from_height):
    """(height, blob) of every stored transaction at or above the height, in chain order."""
    # With the lock: the node may still be running.
    env = lmdb.open(folder, readonly=True, lock=True, max_dbs=64, subdir=True)
    try:
        with env.begin() as txn:
            indices = env.open_db(b"tx_indices", txn=txn, create=False, dupsort=True)
            pruned = env.open_db(b"txs_pruned", txn=txn, create=False)
            prunable = env.open_db(b"txs_prunable", txn=txn, create=False)
            cur = txn.cursor(db=indices)
            rows = []
            if cur.set_key(ZERO_KEY):
                for v in cur.iternext_dup():
                    number, _, height = struct.unpack_from("<QQQ", bytes(v), 32)
                    if height >= from_height:
                        rows.append((number, height))
            out = []
            for number, height in sorted(rows):
                key = struct.pack("<Q", number)
                blob = bytes(txn.get(key, db=pruned)) + bytes(txn.get(key, db=prunable) or b"")
                out.append((height, blob))
            return out
    finally:
        env.close()


def main(argv):
    folder, from_height, view_hex, spend_hex = argv[1], int(argv[2]), argv[3], argv[4]
    shares = argv[5:]
    view = num(bytes.fromhex(view_hex))
    owned, spent = [], set()
    for height, blob in transactions(folder, from_height):
        tx = reader.parse(blob)
        for i in tx["vin"]:
            if i["kind"] == "key":
                spent.add(i["key_image"])
        R = tx_public_key(tx["extra"])
        if R is None or ed.decode(R) is None:
            continue
        derivation = ed.encode(ed.mul(8 * view, ed.decode(R)))
        for index, out in enumerate(tx["vout"]):
            if out["kind"] not in ("key", "tagged_key"):
                continue
            key, image = multisig_model.composite_image(view_hex, R.hex(), index, spend_hex, 0, 0, shares)
            if key != out["key"]:
                continue
            rct = tx["rct"]
            if rct is None or rct["type"] == reader.RCT_NULL:
                amount = out["amount"]
            else:
                shared = rct_model.hs(derivation + ed.varint(index))
                mask, amount_bytes = rct_model.decode_tuple(bytes(32), rct["ecdh"][index]["amount"] + bytes(24),
                                                            shared, True)
                amount = num(amount_bytes)
                if rct_model.commit(num(mask), amount) != rct["out_pk"][index]:
                    raise SystemExit("commitment of output %s does not open" % out["key"].hex())
            owned.append((out["key"], amount, image))
    balance = 0
    for key, amount, image in owned:
        is_spent = image in spent
        balance += 0 if is_spent else amount
        print("output %s %d %s %s" % (key.hex(), amount, image.hex(), "spent" if is_spent else "unspent"))
    print("balance %d" % balance)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
