#!/usr/bin/python3
"""Ties the oracles together on the signed spends of the spendable test chain: each blob,
read from the store with python3-lmdb, is parsed by the independent reader; its ring
members' keys and commitments come from the store's amount-0 outputs; every CLSAG must
verify under ring_signature_check.py and every Bulletproof+ under bpplus_model.py, and a
flipped signature byte, a wrong ring member or a changed fee must fail. The reader's
fields, ids, prefix hashes and signed messages must equal what our C++ parser reads, and
the node must serve the same blobs under the same ids.

  tx_blob_check.py NODE FIELDS_PROGRAM FIXTURE_FOLDER SOURCE_DIR
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import chain_store_reader  # noqa: E402
import spend_chain_node  # noqa: E402
import tx_blob_reader as reader  # noqa: E402

NODE = FIELDS = FIXTURE = SOURCE = None


def run_fields_program(blobs):
    """Our C++ parser's reading of each blob, in order."""
    out = subprocess.run([FIELDS], input="".join(b.hex() + "\n" for b in blobs).encode(), stdout=subprocess.PIPE,
                         check=True, timeout=1800).stdout.decode().splitlines()
    if len(out) != len(blobs):
        raise AssertionError("the fields program answered %d lines for %d blobs" % (len(out), len(blobs)))
    return [json.loads(line) for line in out]


def tools_path(name):
    return os.path.join(SOURCE, "src", "ringct", "tools", name)


def clsag_verdict(tx, index, ring, message):
    """ring_signature_check.py on input index with the given ring of (key, commitment)."""
    c = tx["rct"]["prunable"]["clsags"][index]
    words = ["clsag", str(len(ring)), message.hex(), tx["rct"]["prunable"]["pseudo_outs"][index].hex(),
             tx["vin"][index]["key_image"].hex(), c["D"].hex(), c["c1"].hex()]
    for key, commitment in ring:
        words += [key.hex(), commitment.hex()]
    words += [s.hex() for s in c["s"]]
    out = subprocess.run(["/usr/bin/python3", tools_path("ring_signature_check.py")], input=" ".join(words).encode(),
                         stdout=subprocess.PIPE, check=True, timeout=1800)
    return out.stdout.decode().strip()


def balance_verdict(tx):
    """ring_signature_check.py on the amounts: the pseudo-outputs against the output
    commitments and the fee."""
    rct = tx["rct"]
    pseudo, outs = rct["prunable"]["pseudo_outs"], rct["out_pk"]
    words = ["balance", str(rct["fee"]), str(len(pseudo))] + [c.hex() for c in pseudo]
    words += [str(len(outs))] + [c.hex() for c in outs]
    out = subprocess.run(["/usr/bin/python3", tools_path("ring_signature_check.py")], input=" ".join(words).encode(),
                         stdout=subprocess.PIPE, check=True, timeout=1800)
    return out.stdout.decode().strip()


def bpplus_verdict(proof, commitments, folder):
    """bpplus_model.py check on one proof; V is each output commitment divided by 8."""
    sys.path.insert(0, tools_path(""))
    from rct_model import decode, encode, l, mul  # noqa: E402
    inv8 = pow(8, l - 2, l)
    lines = ["V " + encode(mul(inv8, decode(c))).hex() for c in commitments]
    lines += ["%s %s" % (k, proof[k].hex()) for k in ("A", "A1", "B", "r1", "s1", "d1")]
    lines += ["L " + x.hex() for x in proof["L"]] + ["R " + x.hex() for x in proof["R"]]
    path = os.path.join(folder, "proof.txt")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    out = subprocess.run(["/usr/bin/python3", tools_path("bpplus_model.py"), "check", path], stdout=subprocess.PIPE,
                         check=True, timeout=3600)
    return out.stdout.decode().strip()


def flipped(blob, field, byte=0):
    """The blob with one byte of the (unique) 32-byte field flipped."""
    at = blob.find(field)
    assert at >= 0 and blob.find(field, at + 1) < 0
    out = bytearray(blob)
    out[at + byte] ^= 0x01
    return bytes(out)


class tx_blob_case(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tx-blob-check-")
        cls.facts = spend_chain_node.description(FIXTURE)
        with chain_store_reader.chain_store(os.path.join(FIXTURE, "fake", "lmdb")) as s:
            cls.outputs = s.ringct_outputs()
            cls.blobs = [s.tx_blob(bytes.fromhex(t["id"])) for t in cls.facts["signed_txs"]]
            cls.heights = [s.tx_record(bytes.fromhex(t["id"]))[2] for t in cls.facts["signed_txs"]]
        cls.txs = [reader.parse(b) for b in cls.blobs]
        cls.ours = run_fields_program(cls.blobs)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def ring_of(self, tx, index):
        absolute = reader.absolute_offsets(tx, index)
        return absolute, [self.outputs[i][:2] for i in absolute]

    def test_the_chain_holds_the_spends_of_every_shape(self):
        shapes = sorted((len(t["vin"]), len(t["vout"])) for t in self.txs)
        self.assertEqual([(1, 2), (1, 2), (1, 3), (2, 2)], shapes)
        self.assertEqual([t["height"] for t in self.facts["signed_txs"]], self.heights)
        for tx in self.txs:
            self.assertEqual(2, tx["version"])
            self.assertEqual(reader.RCT_BPPLUS, tx["rct"]["type"])
            self.assertTrue(all(len(i["key_offsets"]) == 16 for i in tx["vin"]))
            self.assertTrue(all(o["kind"] == "tagged_key" for o in tx["vout"]))

    def test_ids_hashes_and_messages_match_the_store_and_our_parser(self):
        for entry, tx, ours in zip(self.facts["signed_txs"], self.txs, self.ours):
            with self.subTest(tx=entry["id"]):
                self.assertTrue(ours["ok"])
                self.assertEqual(entry["id"], reader.tx_id(tx).hex())
                self.assertEqual(ours["id"], reader.tx_id(tx).hex())
                self.assertEqual(ours["prefix_hash"], reader.prefix_hash(tx).hex())
                self.assertEqual(ours["message"], reader.signed_message(tx).hex())
                # The base re-encoded from its fields is the blob's own.
                self.assertEqual(tx["blob"][tx["prefix_size"]:tx["unprunable_size"]], reader.encode_rct_base(tx["rct"]))

    def test_fields_match_our_parser(self):
        for tx, ours in zip(self.txs, self.ours):
            with self.subTest(tx=ours["id"]):
                self.assertEqual(ours["version"], tx["version"])
                self.assertEqual(ours["unlock_time"], tx["unlock_time"])
                self.assertEqual(ours["inputs"], [{"amount": i["amount"], "key_offsets": i["key_offsets"],
                                                   "key_image": i["key_image"].hex()} for i in tx["vin"]])
                self.assertEqual(ours["outputs"], [{"amount": o["amount"], "key": o["key"].hex(),
                                                    "view_tag": o["view_tag"]} for o in tx["vout"]])
                self.assertEqual(ours["extra"], tx["extra"].hex())
                rct = tx["rct"]
                self.assertEqual(ours["type"], rct["type"])
                self.assertEqual(ours["fee"], rct["fee"])
                self.assertEqual(ours["ecdh_amounts"], [e["amount"].hex() for e in rct["ecdh"]])
                self.assertEqual(ours["commitments"], [c.hex() for c in rct["out_pk"]])
                p = rct["prunable"]
                ours_proofs = [{k: v for k, v in b.items() if k != "V"} for b in ours["bulletproofs_plus"]]
                self.assertEqual(ours_proofs, reader.to_json(p["bulletproofs_plus"]))
                self.assertEqual(ours["clsags"], reader.to_json(p["clsags"]))
                self.assertEqual(ours["pseudo_outs"], [x.hex() for x in p["pseudo_outs"]])

    def test_every_clsag_verifies_over_the_store_rings(self):
        for tx in self.txs:
            message = reader.signed_message(tx)
            for i in range(len(tx["vin"])):
                with self.subTest(tx=reader.tx_id(tx).hex(), input=i):
                    _, ring = self.ring_of(tx, i)
                    self.assertEqual("ok", clsag_verdict(tx, i, ring, message))

    def test_a_changed_signature_ring_or_fee_fails(self):
        tx = self.txs[0]
        absolute, ring = self.ring_of(tx, 0)
        clsag = tx["rct"]["prunable"]["clsags"][0]
        outsider = next(i for i in range(len(self.outputs)) if i not in absolute)
        wrong_ring = list(ring)
        wrong_ring[5] = self.outputs[outsider][:2]
        more_fee = dict(tx["rct"], fee=tx["rct"]["fee"] + 1)
        open_chain = "bad: challenge chain does not close"
        cases = [
            ("flipped byte in a response", reader.parse(flipped(tx["blob"], clsag["s"][3], 7)), ring, None,
             open_chain),
            ("flipped byte in the first challenge", reader.parse(flipped(tx["blob"], clsag["c1"])), ring, None,
             open_chain),
            # This flip leaves a y with no point on the curve.
            ("flipped byte in the commitment key image", reader.parse(flipped(tx["blob"], clsag["D"], 3)), ring,
             None, "bad: not a point"),
            ("a wrong ring member", tx, wrong_ring, None, open_chain),
            ("a changed fee", tx, ring, reader.signed_message(tx, more_fee), open_chain),
        ]
        for name, changed, members, message, verdict in cases:
            with self.subTest(case=name):
                self.assertEqual(verdict,
                                 clsag_verdict(changed, 0, members, message or reader.signed_message(changed)))
        # The changed fee is also what our parser reads from a blob whose fee was changed.
        self.assertNotEqual(reader.signed_message(tx).hex(), reader.signed_message(tx, more_fee).hex())

    def test_every_range_proof_verifies(self):
        for tx in self.txs:
            p = tx["rct"]["prunable"]["bulletproofs_plus"]
            with self.subTest(tx=reader.tx_id(tx).hex()):
                self.assertEqual(1, len(p))
                self.assertEqual("neutral", bpplus_verdict(p[0], tx["rct"]["out_pk"], self.dir))

    def test_a_changed_range_proof_or_commitment_fails(self):
        tx = next(t for t in self.txs if len(t["vout"]) == 2)
        proof = tx["rct"]["prunable"]["bulletproofs_plus"][0]
        changed = reader.parse(flipped(tx["blob"], proof["r1"], 2))
        self.assertEqual("not neutral", bpplus_verdict(changed["rct"]["prunable"]["bulletproofs_plus"][0],
                                                       changed["rct"]["out_pk"], self.dir))
        swapped = [tx["rct"]["out_pk"][1], tx["rct"]["out_pk"][0]]
        self.assertEqual("not neutral", bpplus_verdict(proof, swapped, self.dir))

    def test_the_node_serves_the_same_blobs_under_the_same_ids(self):
        ids = [reader.tx_id(t).hex() for t in self.txs]
        with spend_chain_node.spend_chain_node(NODE, FIXTURE, os.path.join(self.dir, "node")) as node:
            answer = node.json("/gettransactions", {"txs_hashes": ids, "decode_as_json": False})
        self.assertEqual("OK", answer["status"])
        self.assertFalse(answer.get("missed_tx"))
        served = {t["tx_hash"]: t for t in answer["txs"]}
        for txid, blob, height in zip(ids, self.blobs, self.heights):
            with self.subTest(tx=txid):
                self.assertEqual(blob.hex(), served[txid]["as_hex"])
                self.assertEqual(height, served[txid]["block_height"])


def main():
    global NODE, FIELDS, FIXTURE, SOURCE
    NODE, FIELDS, FIXTURE, SOURCE = sys.argv[1:5]
    unittest.main(argv=sys.argv[:1], verbosity=2)


if __name__ == "__main__":
    main()
