#!/usr/bin/python3
"""A real two-input spend of a short spendable chain and copies of it tampered one field
at a time, and a spend signed and range-proven as it is but creating one atomic unit
(unbalanced_tx), each judged by the outside check (constructed_tx_check.py over the Python
models) and by the test node's "/sendrawtransaction". The chain is built to just past its
spends and the node pops its last two blocks, so the spend is unspent again; every other
transaction is refused with its own reason, and the real spend still passes both after them.
A CLSAG signed to close over a key image with a small-order part must be refused by the
model for its key image alone.

  tampered_tx_check.py MAKER UNBALANCED NODE SOURCE_DIR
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
import constructed_tx_check  # noqa: E402
import spend_chain_node  # noqa: E402
import tx_blob_check  # noqa: E402
import tx_blob_reader as reader  # noqa: E402

MAKER = UNBALANCED = NODE = SOURCE = None
# Two blocks past the block of the first spends; popping them leaves every spend unspent.
BLOCKS = 1002
SPEND_HEIGHT = 1000
FLAGS = ("low_mixin", "double_spend", "invalid_input", "invalid_output", "too_big", "overspend", "fee_too_low",
         "too_few_outputs", "tx_extra_too_big", "nonzero_unlock_time")
# What the node logs for each refusal it gives; the categories carry the reasons.
NODE_LOG = "0,ringct:INFO,verify:INFO,txpool:INFO"


def curve():
    sys.path.insert(0, os.path.join(SOURCE, "src", "crypto", "tools"))
    import ed25519_model  # noqa: E402
    return ed25519_model


def torsion_point():
    """A point of order 8: l times a point of the whole curve that is not in the subgroup."""
    m = curve()
    for y in range(2, 1000):
        P = m.decode(y.to_bytes(32, "little"))
        if P is None:
            continue
        T = m.mul(m.l, P)
        if m.mul(4, T) != m.IDENTITY:
            return T
    raise AssertionError("no point of order 8 found")


def replaced(blob, field, new):
    """The blob with its (unique) field replaced by new bytes of the same length."""
    at = blob.find(field)
    assert at >= 0 and blob.find(field, at + 1) < 0 and len(new) == len(field)
    return blob[:at] + new + blob[at + len(field):]


def with_fee(tx, fee):
    """The blob with another fee in its RingCT base; nothing else changes."""
    blob = tx["blob"]
    base = reader.encode_rct_base(dict(tx["rct"], fee=fee))
    out = blob[:tx["prefix_size"]] + base + blob[tx["unprunable_size"]:]
    assert len(out) == len(blob)
    return out


def swapped_pseudo_outs(tx):
    """The blob with its two pseudo-outputs exchanged: the sum, and so the balance, is kept."""
    first, second = tx["rct"]["prunable"]["pseudo_outs"]
    blob = tx["blob"]
    at = blob.rfind(first + second)
    assert at == len(blob) - 64
    return blob[:at] + second + first


def tampered_rows(tx, unbalanced):
    """(name, blob, the model's failures, the node's flags, the node's log line)."""
    m = curve()
    rct = tx["rct"]
    clsag = rct["prunable"]["clsags"][0]
    commitment = rct["out_pk"][0]
    moved = m.encode(m.add(m.decode(commitment), m.G))
    big_s = (int.from_bytes(clsag["s"][3], "little") + m.l).to_bytes(32, "little")
    big_c1 = (int.from_bytes(clsag["c1"], "little") + m.l).to_bytes(32, "little")
    image = tx["vin"][0]["key_image"]
    torsioned = m.encode(m.add(m.decode(image), torsion_point()))
    open_chain = "CLSAG bad: challenge chain does not close"
    no_balance = "balance bad: amounts do not balance"
    return [
        ("one output commitment plus G", replaced(tx["blob"], commitment, moved),
         ["input 0: " + open_chain, "input 1: " + open_chain, no_balance, "range proof not neutral"],
         {"invalid_input"}, "Sum check failed"),
        ("the fee one unit higher", with_fee(tx, rct["fee"] + 1),
         ["input 0: " + open_chain, "input 1: " + open_chain, no_balance],
         {"invalid_input"}, "Sum check failed"),
        ("a response plus l", replaced(tx["blob"], clsag["s"][3], big_s),
         ["input 0: CLSAG bad: response s[3] not below l"],
         {"invalid_input"}, "Bad signature scalar!"),
        ("the first challenge plus l", replaced(tx["blob"], clsag["c1"], big_c1),
         ["input 0: CLSAG bad: challenge c1 not below l"],
         {"invalid_input"}, "Bad signature commitment!"),
        ("a key image plus a point of order 8", replaced(tx["blob"], image, torsioned),
         ["input 0: CLSAG bad: key image outside the prime-order subgroup", "input 1: " + open_chain],
         {"invalid_input"}, "tx uses key image not in the valid domain"),
        ("the two pseudo-outputs swapped", swapped_pseudo_outs(tx),
         ["input 0: " + open_chain, "input 1: " + open_chain],
         {"invalid_input"}, "verRctMGSimple/verRctCLSAGSimple failed for input 0"),
        # Only the balance tells this one from a real spend.
        ("a signed spend that creates one unit", unbalanced, [no_balance], {"invalid_input"}, "Sum check failed"),
    ]


def model_verdict(words):
    model = os.path.join(SOURCE, "src", "ringct", "tools", "ring_signature_check.py")
    out = subprocess.run(["/usr/bin/python3", model], input=" ".join(words).encode(), stdout=subprocess.PIPE,
                         check=True, timeout=600)
    return out.stdout.decode().strip()


def torsioned_clsag(members, torsion):
    """The words of a CLSAG over a ring of random members whose key image carries the given
    small-order point, signed so that its chain closes: the signer draws nonces until the
    torsion term drops out of the closing step, which the key image's subgroup check alone
    then catches."""
    m = curve()
    sys.path.insert(0, os.path.join(SOURCE, "src", "ringct", "tools"))
    import ring_signature_check as model  # noqa: E402
    from rct_model import H_POINT  # noqa: E402

    def rand():
        return int.from_bytes(os.urandom(64), "little") % m.l

    real, p, z, amount = members // 2, rand(), rand(), 7
    keys = [m.encode(m.mul(rand(), m.G)) for _ in range(members)]
    keys[real] = m.encode(m.mul(p, m.G))
    Co = m.encode(m.add(m.mul(rand(), m.G), m.mul(amount, H_POINT)))
    commitments = [m.encode(m.mul(rand(), m.G)) for _ in range(members)]
    commitments[real] = m.encode(m.add(m.decode(Co), m.mul(z, m.G)))
    hp_real = m.decode(model.hp(keys[real]))
    image = m.encode(m.add(m.mul(p, hp_real), torsion))
    D = m.encode(m.mul(z * pow(8, m.l - 2, m.l) % m.l, hp_real))
    msg = os.urandom(32)
    Pk, Cn = b"".join(keys), b"".join(commitments)
    tail = Pk + Cn + image + D + Co
    mu_P = model.hs(model.tag("CLSAG_agg_0") + tail)
    mu_C = model.hs(model.tag("CLSAG_agg_1") + tail)
    prefix = model.tag("CLSAG_round") + Pk + Cn + Co + msg
    neg_Co = m.neg(m.decode(Co))
    D8 = m.encode(m.mul(8, m.decode(D)))
    for _ in range(200):
        a = rand()
        c = [0] * members
        s = [rand() for _ in range(members)]
        c[(real + 1) % members] = model.hs(prefix + model.combo((a, model.BASE)) +
                                           model.combo((a, model.hp(keys[real]))))
        i = (real + 1) % members
        while i != real:
            u, v = mu_P * c[i], mu_C * c[i]
            Cd = m.encode(m.add(m.decode(commitments[i]), neg_Co))
            L = model.combo((s[i], model.BASE), (u, keys[i]), (v, Cd))
            R = model.combo((s[i], model.hp(keys[i])), (u, image), (v, D8))
            c[(i + 1) % members] = model.hs(prefix + L + R)
            i = (i + 1) % members
        s[real] = (a - c[real] * (mu_P * p + mu_C * z)) % m.l
        words = ["clsag", str(members), msg.hex(), Co.hex(), image.hex(), D.hex(), c[0].to_bytes(32, "little").hex()]
        for key, commitment in zip(keys, commitments):
            words += [key.hex(), commitment.hex()]
        words += [x.to_bytes(32, "little").hex() for x in s]
        # The closing step adds c·mu_P times the torsion point, zero for one c in its order.
        if m.mul(c[real] * mu_P % m.l, torsion) == m.IDENTITY:
            return words
    raise AssertionError("no nonce made the torsion term drop out")


class tampered_tx_case(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tampered-tx-")
        cls.chain = os.path.join(cls.dir, "chain")
        subprocess.run([MAKER, cls.chain, str(BLOCKS)], check=True, timeout=3600)
        cls.facts = spend_chain_node.description(cls.chain)
        with chain_store_reader.chain_store(os.path.join(cls.chain, "fake", "lmdb")) as s:
            cls.outputs = s.ringct_outputs()
            cls.blobs = {t["id"]: s.tx_blob(bytes.fromhex(t["id"])) for t in cls.facts["signed_txs"]}
        entry = next(t for t in cls.facts["signed_txs"] if t["inputs"] == 2)
        cls.txid = entry["id"]
        cls.tx = reader.parse(cls.blobs[cls.txid])
        cls.assert_spend_shape(entry)
        out = subprocess.run([UNBALANCED, cls.chain, str(SPEND_HEIGHT)], stdout=subprocess.PIPE, check=True,
                             timeout=600).stdout.decode().split()
        cls.unbalanced = bytes.fromhex(out[1])
        if reader.tx_id(reader.parse(cls.unbalanced)).hex() != out[0]:
            raise AssertionError("the unbalanced spend's id is not the one its builder gave")

    @classmethod
    def assert_spend_shape(cls, entry):
        if entry["height"] != SPEND_HEIGHT or len(cls.tx["rct"]["prunable"]["pseudo_outs"]) != 2:
            raise AssertionError("the chain's two-input spend is not the one this test tampers with: %s" % entry)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def model_failures(self, blob):
        tx = reader.parse(blob)
        folder = tempfile.mkdtemp(dir=self.dir)
        return constructed_tx_check.check(tx, reader.tx_id(tx).hex(), self.outputs, folder)

    def test_the_model_refuses_each_tampered_copy_with_its_reason(self):
        tx_blob_check.SOURCE = SOURCE
        # The balance weighs the fee with the coin's published second generator.
        sys.path.insert(0, os.path.join(SOURCE, "src", "ringct", "tools"))
        import rct_model  # noqa: E402
        self.assertEqual("8b655970153799af2aeadc9ff1add0ea6c7251d54154cfa92c173a0dd39c1f94", rct_model.H_BYTES.hex())
        self.assertEqual([], self.model_failures(self.tx["blob"]))
        for name, blob, failures, _, _ in tampered_rows(self.tx, self.unbalanced):
            with self.subTest(row=name):
                self.assertNotEqual(self.tx["blob"], blob)
                self.assertEqual(failures, self.model_failures(blob))

    def test_the_model_refuses_a_closing_signature_over_a_torsioned_key_image(self):
        m = curve()
        order_two = m.decode((m.p - 1).to_bytes(32, "little"))
        self.assertEqual(m.IDENTITY, m.mul(2, order_two))
        for name, torsion in (("order 2", order_two), ("order 8", torsion_point())):
            with self.subTest(torsion=name):
                words = torsioned_clsag(5, torsion)
                self.assertEqual("bad: key image outside the prime-order subgroup", model_verdict(words))
        # The signer is sound: without torsion the same construction verifies.
        self.assertEqual("ok", model_verdict(torsioned_clsag(5, m.IDENTITY)))

    def test_the_node_refuses_each_tampered_copy_with_its_reason_and_takes_the_real_one(self):
        node = spend_chain_node.spend_chain_node(NODE, self.chain, os.path.join(self.dir, "node"), "--log-level",
                                                 NODE_LOG)
        log = os.path.join(self.dir, "node", "tavrel-testnode.log")
        try:
            popped = node.rpc("testnode_pop_blocks", {"count": BLOCKS - SPEND_HEIGHT})["result"]
            self.assertEqual(("OK", SPEND_HEIGHT), (popped["status"], popped["height"]))
            # The popped spends went back to the pool; out of it, their key images are free.
            flushed = node.rpc("testnode_flush_pool", {"txids": sorted(self.blobs)})["result"]
            self.assertEqual("OK", flushed["status"])
            self.assertEqual(0, node.rpc("get_info", {})["result"]["tx_pool_size"])
            for name, blob, _, flags, reason in tampered_rows(self.tx, self.unbalanced):
                with self.subTest(row=name):
                    start = os.path.getsize(log)
                    answer = node.send(blob.hex())
                    self.assertEqual("Failed", answer["status"])
                    self.assertEqual(flags, {f for f in FLAGS if answer[f]})
                    with open(log, errors="replace") as f:
                        f.seek(start)
                        self.assertIn(reason, f.read())
            answer = node.send(self.tx["blob"].hex())
            self.assertEqual("OK", answer["status"], answer)
            self.assertEqual(set(), {f for f in FLAGS if answer[f]})
            body = json.dumps({"txs_hashes": [self.txid], "decode_as_json": False}).encode()
            served = node.json("/gettransactions", body)
            self.assertEqual([True], [t.get("in_pool") for t in served["txs"]])
        finally:
            node.stop()


def main():
    global MAKER, UNBALANCED, NODE, SOURCE
    MAKER, UNBALANCED, NODE, SOURCE = sys.argv[1:5]
    unittest.main(argv=sys.argv[:1], verbosity=2)


if __name__ == "__main__":
    main()
