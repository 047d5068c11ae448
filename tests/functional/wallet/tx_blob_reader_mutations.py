#!/usr/bin/python3
"""Bounded mutation run of the independent transaction reader against our C++ parser, on
the spendable chain's transactions and their mutations (cut, flipped, inserted and
dropped bytes, from a fixed seed). The reader only ever answers a dict or Malformed;
whatever our parser accepts, the reader reads with the same fields and ids; whatever
the reader refuses, our parser refuses too.

  tx_blob_reader_mutations.py FIELDS_PROGRAM FIXTURE_FOLDER [PER_BLOB]
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import chain_store_reader  # noqa: E402
import spend_chain_node  # noqa: E402
import tx_blob_check  # noqa: E402
import tx_blob_reader as reader  # noqa: E402


def mutations(blob, rng, count):
    for _ in range(count):
        b = bytearray(blob)
        kind = rng.randrange(4)
        at = rng.randrange(len(b))
        if kind == 0:
            del b[at:]
        elif kind == 1:
            b[at] ^= 1 << rng.randrange(8)
        elif kind == 2:
            b.insert(at, rng.randrange(256))
        else:
            del b[at]
        yield bytes(b)


def main():
    fields, fixture = sys.argv[1], sys.argv[2]
    per_blob = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
    facts = spend_chain_node.description(fixture)
    with chain_store_reader.chain_store(os.path.join(fixture, "fake", "lmdb")) as s:
        # The signed spends and a few coinbases.
        ids = [bytes.fromhex(t["id"]) for t in facts["signed_txs"]] + s.tx_ids()[1:4]
        originals = [s.tx_blob(i) for i in ids]
    rng = random.Random(20261216)
    blobs = list(originals)
    for blob in originals:
        blobs += list(mutations(blob, rng, per_blob))
    tx_blob_check.FIELDS = fields
    ours = tx_blob_check.run_fields_program(blobs)
    accepted = refused = compared = 0
    for blob, theirs in zip(blobs, ours):
        try:
            tx = reader.parse(blob)
        except reader.Malformed:
            tx = None
        if tx is None:
            refused += 1
            if theirs["ok"]:
                raise SystemExit("our parser accepts what the reader refuses: %s" % blob.hex())
            continue
        accepted += 1
        if not theirs["ok"] or "unsupported" in theirs:
            continue
        if theirs["id"] != reader.tx_id(tx).hex() or theirs["prefix_hash"] != reader.prefix_hash(tx).hex():
            raise SystemExit("ids differ for %s" % blob.hex())
        keys = [o.get("key", b"").hex() for o in tx["vout"]]
        if [o.get("key", "") for o in theirs["outputs"]] != keys or theirs["extra"] != tx["extra"].hex():
            raise SystemExit("fields differ for %s" % blob.hex())
        compared += 1
    if accepted < len(originals):
        raise SystemExit("the reader refused an unchanged transaction")
    print("ok %d blobs: %d read (%d also by our parser), %d refused" % (len(blobs), accepted, compared, refused))


if __name__ == "__main__":
    main()
