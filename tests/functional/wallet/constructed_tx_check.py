#!/usr/bin/python3
"""Independent check of transactions our construction built over the spendable test chain:
each blob is parsed by the independent reader, its id must be the one our code gave, its
ring members (keys and commitments) come from the chain store, every CLSAG must verify
under ring_signature_check.py (canonical scalars, key images in the prime-order subgroup),
the amounts must balance there (pseudo-outputs = output commitments + fee·H) and every
Bulletproof+ must verify under bpplus_model.py.

  constructed_tx_check.py FIXTURE_FOLDER SOURCE_DIR BLOB_FILE

BLOB_FILE holds one "<id hex> <blob hex>" line per transaction. Exits 0 when every check
passes and prints one line per transaction and a closing count.
"""
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import chain_store_reader  # noqa: E402
import tx_blob_check  # noqa: E402
import tx_blob_reader as reader  # noqa: E402


def check(tx, txid, outputs, folder):
    """The failures of one transaction, empty when it passes."""
    failures = []
    if reader.tx_id(tx).hex() != txid:
        failures.append("id %s, ours %s" % (reader.tx_id(tx).hex(), txid))
    message = reader.signed_message(tx)
    for i in range(len(tx["vin"])):
        ring = [outputs[g][:2] for g in reader.absolute_offsets(tx, i)]
        verdict = tx_blob_check.clsag_verdict(tx, i, ring, message)
        if verdict != "ok":
            failures.append("input %d: CLSAG %s" % (i, verdict))
    verdict = tx_blob_check.balance_verdict(tx)
    if verdict != "ok":
        failures.append("balance %s" % verdict)
    for proof in tx["rct"]["prunable"]["bulletproofs_plus"]:
        verdict = tx_blob_check.bpplus_verdict(proof, tx["rct"]["out_pk"], folder)
        if verdict != "neutral":
            failures.append("range proof %s" % verdict)
    return failures


def main():
    fixture, source, blob_file = sys.argv[1:4]
    tx_blob_check.SOURCE = source
    with open(blob_file) as f:
        entries = [line.split() for line in f if line.strip()]
    if not entries:
        print("no transactions to check")
        return 1
    with chain_store_reader.chain_store(os.path.join(fixture, "fake", "lmdb")) as store:
        outputs = store.ringct_outputs()
    passed = failed = 0
    with tempfile.TemporaryDirectory(prefix="constructed-tx-") as folder:
        for txid, blob in entries:
            failures = check(reader.parse(bytes.fromhex(blob)), txid, outputs, folder)
            print("%s: %s" % (txid, "; ".join(failures) if failures else "ok"))
            failed += 1 if failures else 0
            passed += 0 if failures else 1
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
