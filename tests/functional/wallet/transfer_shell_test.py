#!/usr/bin/python3
"""The transfer, fee, show_transfer, payments and history commands, the sweeps and output
controls, addresses, the address book, QR drawings, payment URIs and notes, and the transaction
key, proof and message signature commands, through the real tavrel-wallet-cli
under a pseudo-terminal, on one test node for the whole suite: wallets A and B and a miner
C; 80 blocks mined to A and 60 to C. Amounts, fees, key images and rings are read from the node's blobs
("/gettransactions", read by cache_reader.py) and its chain store (chain_store_reader.py),
never from the wallet's records. Rejections, a busy daemon and a short "/get_outs.bin"
reply come from the scripted stand-in, put in front of the node by a forwarding proxy.

usage: transfer_shell_test.py <wallet binary> <test node binary> <daemon stand-in binary>
"""
import csv
import json
import os
import re
import stat
import subprocess
import sys
import unittest

import nacl.bindings

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, ".."))
import cache_reader  # noqa: E402
from framework import console, node as node_process, wallet_process  # noqa: E402
from framework.console import PROMPT  # noqa: E402
from chain_store_reader import chain_store  # noqa: E402
from ringdb_files import absolute  # noqa: E402
from tx_proof_check import base58_decode  # noqa: E402

WALLET = None
NODE = None
STANDIN = None
PASSWORD = "transfer-pass-1"
ANSI = re.compile(r"\x1b\[[0-9;]*m")
SMALL_TABLE = ("--subaddress-lookahead", "1:1")
COIN = 100000000
NODE_WARNING = ("Error: There was an error, which could mean the node may be trying to get you to retry creating a "
                "transaction, and zero in on which outputs you own. Or it could be a bona fide error. It may be "
                "prudent to disconnect from this node, and not try to send a transaction immediately. Alternatively, "
                "connect to another node so the original node cannot correlate information.")


def clean(text):
    return ANSI.sub("", text).replace("\r\n", "\n")


def atomic(text):
    whole, _, frac = text.partition(".")
    return int(whole) * COIN + int((frac + "00000000")[:8])


def blob_of(node, txid):
    reply = node.json("/gettransactions", json.dumps({"txs_hashes": [txid], "decode_as_json": False}).encode())
    return bytes.fromhex(reply["txs"][0]["as_hex"])


def read_blob(blob):
    r = cache_reader.Reader(blob)
    prefix = cache_reader.read_prefix(r)
    base = cache_reader.read_rct_base(r, len(prefix["vin"]), len(prefix["vout"]))
    return prefix, base


def error_lines(raw):
    return [line for line in raw.split("\n") if line.startswith("Error: ")]


def pool_size(node):
    return node.json("/get_info", b"{}")["tx_pool_size"]


class standin(node_process.daemon_standin):
    """The scripted daemon: every request on a path gets the route's reply."""

    def __init__(self, directory, routes):
        path = os.path.join(directory, "scenario-%d.json" % len(os.listdir(directory)))
        with open(path, "w") as f:
            json.dump({"routes": routes}, f)
        super().__init__(STANDIN, path, path + ".record")


class transfer_shell(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        wallet_process.start_node_folder(cls, NODE, PASSWORD, with_proxy=True)
        runs = [([WALLET] + cls.args(cls, "--generate-new-wallet", os.path.join(cls.dir, name), "--mnemonic-language",
                                     "English", *SMALL_TABLE, "version"), None) for name in ("A", "B", "C")]
        cls.addr = dict(zip(("A", "B", "C"), wallet_process.make_wallets(runs, cls.env(cls))))
        cls.node.mine(80, cls.addr["A"])
        cls.node.mine(60, cls.addr["C"])

    @classmethod
    def tearDownClass(cls):
        wallet_process.stop_node_folder(cls)

    def args(self, *extra, port=None):
        return ["--log-file=" + os.path.join(self.dir, "w.log"), "--password-file", os.path.join(self.dir, "pw"),
                "--daemon-address", "127.0.0.1:%d" % (port or self.node.port),
                "--shared-ringdb-dir", os.path.join(self.dir, "ringdb")] + list(extra)

    def env(self):
        return wallet_process.shell_env(self.dir)

    def open(self, name, *extra, port=None):
        child = console.console(WALLET, self.args("--wallet-file", os.path.join(self.dir, name), *extra, port=port),
                                env=self.env(), cwd=self.dir, echo=False)
        return child, self.until_prompt(child)

    def until_prompt(self, child, answers=None):
        """Raw text up to the next prompt; password requests answered, questions by answers."""
        text = ""
        patterns = [PROMPT, r"Wallet password: ", r"Enter password[^:\n]*: ",
                    r"Do you want to do it now\? \(Y/Yes/N/No\): ", r"\(Y/Yes/N/No\): "]
        answers = list(answers or [])
        while True:
            i = child.expect(patterns, timeout=600)
            text += child.before.replace("\r\n", "\n") + (child.after + "\n" if i == 4 else "")
            if i == 0:
                return text
            if i == 3:
                child.sendline("n")  # background mining, asked once per wallet
            elif i == 4:
                child.sendline(answers.pop(0))
            else:
                child.sendline(PASSWORD)

    def command(self, child, line, answers=None):
        child.sendline(line)
        return self.until_prompt(child, answers)

    def question_of(self, child, line):
        """The confirmation question a spending command asks after the password."""
        child.sendline(line)
        child.expect_exact("Wallet password: ")
        child.sendline(PASSWORD)
        child.expect_exact("Is this okay?  (Y/Yes/N/No): ")
        return clean(child.before)

    def close(self, child):
        child.exit(300)

    def balance(self, raw):
        m = re.search(r"^Balance: ([0-9.]+), unlocked balance: ([0-9.]+)", clean(raw), re.M)
        self.assertIsNotNone(m, clean(raw))
        return atomic(m.group(1)), atomic(m.group(2))

    def check_ring_display(self, question, prefix):
        """Each input of the question: its key image, 16 heights equal to the chain store's for
        the blob's ring, one of them starred, and the picture."""
        inputs = re.findall(r"\nInput (\d+)/(\d+) \(([0-9a-f]{64})\): amount=([0-9.]+)\n"
                            r"Originating block heights: ((?: \*?\d+)+)\n\|([_o*]{79})\|\n", question)
        self.assertEqual(len(inputs), len(prefix["vin"]), question)
        with chain_store(os.path.join(self.dir, "node", "fake", "lmdb")) as store:
            outputs = store.ringct_outputs()
            top = store.height()
        for (n, count, key_image, amount, heights, picture), vin in zip(inputs, prefix["vin"]):
            self.assertEqual(int(count), len(prefix["vin"]))
            self.assertEqual(key_image, vin[3].hex())
            shown = heights.split()
            self.assertEqual(len(shown), 16)
            self.assertEqual(sum(1 for h in shown if h.startswith("*")), 1)
            self.assertEqual([int(h.lstrip("*")) for h in shown], [outputs[i][3] for i in absolute(vin[2])])
            starred = int([h for h in shown if h.startswith("*")][0][1:])
            self.assertEqual(picture[starred * 79 // top], "*")
    def sent(self, child, line):
        """A confirmed transfer: its txid, the blob's prefix and RingCT base, the fee's text."""
        done = clean(self.command(child, line, ["y"]))
        m = re.search(r"Transaction successfully submitted, transaction <([0-9a-f]{64})>", done)
        self.assertIsNotNone(m, done)
        prefix, base = read_blob(blob_of(self.node, m.group(1)))
        return m.group(1), prefix, base, "%d.%08d" % divmod(base["fee"], COIN)

    def mine_and_refresh(self, *children):
        self.node.mine(1, self.addr["C"])
        for child in children:
            self.command(child, "refresh")

    # ------------------------------------------------------------------ cases

    def test_1_words_refused_by_the_program(self):
        child, _ = self.open("A", "--untrusted-daemon")
        B = self.addr["B"]
        cases = [
            ("transfer", ["Error: usage: transfer [index=<N1>[,<N2>,...]] [<priority>] [<ring_size>] (<URI> | "
                          "<address> <amount>) [subtractfeefrom=<D0>[,<D1>,all,...]] [<payment_id>]"]),
            ("transfer 0 %s 1" % B, ["Error: Ring size must not be 0"]),
            ("transfer 5 %s 1" % B, ["Error: ring size 5 is too small, minimum is 16"]),
            ("transfer normal 17 %s 1" % B, ["Error: ring size 17 is too large, maximum is 16"]),
            ("transfer index= %s 1" % B, ["Error: failed to parse index: "]),
            ("transfer %s 0" % B, ["Error: amount is wrong: %s 0, expected number from 0 to 184467440737.09551615" % B]),
            ("transfer %s 1 %s" % (B, self.addr["C"]), ["Error: Invalid last argument: " + self.addr["C"]]),
            ("transfer %s 1 %s" % (B, "ab" * 32),
             ["Error: Error: Long payment IDs are obsolete.",
              "Error: Long payment IDs were not encrypted on the blockchain and would harm your privacy.",
              "Error: If the party you're sending to still requires a long payment ID, please notify them."]),
            ("transfer %s 1 subtractfeefrom=4294967296" % B, ["Error: Destination index is too large: 4294967296"]),
            ("transfer %s 1 subtractfeefrom=-1" % B, ["Error: Destination index is too large: 18446744073709551615"]),
            ("transfer %s 1 subtractfeefrom=x" % B, ["Error: Failed to parse subtractfeefrom list"]),
        ]
        for line, expected in cases:
            with self.subTest(line):
                printed = clean(self.command(child, line)).strip("\n").split("\n")
                self.assertEqual(printed, expected)
        # Refused by the planner after the password; untrusted, so the node warning follows
        # where the error could come from the node.
        for line, expected in (
                ("transfer subtractfeefrom=0", ["Error: transaction has no destination"]),
                ("transfer %s 1 subtractfeefrom=3" % B,
                 ["Error: unknown transfer error: subtractfeefrom: bad index: 3 (indexes are 0-based)", NODE_WARNING]),
                ("transfer %s 100000000" % B, ["Error: Not enough money in unlocked balance"])):
            with self.subTest(line):
                printed = clean(self.command(child, line)).strip("\n").split("\n")
                self.assertEqual(printed, expected)
        self.close(child)

    def test_2_transfer_with_questions_and_ring_display(self):
        child, start = self.open("A")
        before, _ = self.balance(self.command(child, "balance"))
        self.command(child, "set print-ring-members 1")

        question = self.question_of(child, "transfer %s 1.5" % self.addr["B"])
        child.sendline("n")
        self.assertIn("Error: transaction cancelled.", clean(self.until_prompt(child)))
        self.assertIn("\nTransaction 1/1:\nSpending from address index 0\nSending 1.50000000.  The transaction fee is ",
                      question)

        question = self.question_of(child, "transfer %s 1.5" % self.addr["B"])
        child.sendline("y")
        done = clean(self.until_prompt(child))
        m = re.search(r"Transaction successfully submitted, transaction <([0-9a-f]{64})>\n"
                      r"You can check its status by using the `show_transfers` command.", done)
        self.assertIsNotNone(m, done)
        txid = m.group(1)

        prefix, base = read_blob(blob_of(self.node, txid))
        fee = re.search(r"The transaction fee is ([0-9.]+)", question).group(1)
        self.assertEqual(atomic(fee), base["fee"])
        self.assertIn("Sending 1.50000000.  The transaction fee is %s" % fee, question)
        self.assertIn("\nTransaction 1/1: txid=<%s>" % txid, question)

        self.check_ring_display(question, prefix)
        if len(prefix["vin"]) == 1:
            self.assertNotIn("Warning: Some input keys", question)

        self.assertEqual(pool_size(self.node), 1)
        self.mine_and_refresh(child)
        after, _ = self.balance(self.command(child, "balance"))
        self.assertEqual(before - after, 150000000 + base["fee"])
        self.close(child)

    def test_3_unattended_command_line_transfer(self):
        run = subprocess.run([WALLET] + self.args("--wallet-file", os.path.join(self.dir, "A"),
                                                  "transfer", self.addr["B"], "0.1"),
                             env=self.env(), cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, timeout=900)
        out = clean(run.stdout.decode())
        self.assertNotIn("Wallet password", out)
        self.assertNotIn("Is this okay?", out)
        m = re.search(r"Transaction successfully submitted, transaction <([0-9a-f]{64})>", out)
        self.assertIsNotNone(m, out)
        prefix, base = read_blob(blob_of(self.node, m.group(1)))
        self.assertEqual(pool_size(self.node), 1)
        self.node.mine(1, self.addr["C"])

    def test_3b_one_shot_questions_without_a_yes(self):
        """A one-shot sweep that reads a no or end of input sends nothing and exits 1; the
        screen is the same as in the console (the no says "transaction cancelled.")."""
        before = pool_size(self.node)

        def run(words, answers):
            return wallet_process.one_shot(WALLET, self.args("--wallet-file", os.path.join(self.dir, "A")) + words,
                                           answers, self.dir, self.env(), timeout=900)

        self.assertEqual(run(["refresh"], "")[0], 0)
        cancelled = "Error: transaction cancelled."
        table = [
            (["sweep_all", self.addr["B"]], "", 1, "Transaction 1/", False),
            (["sweep_all", self.addr["B"]], "n\n", 1, "Transaction 1/", True),
            (["sweep_below", "1000", self.addr["B"]], "", 1, "Transaction 1/", False),
            # The amount is the command's word, not an option.
            (["transfer", self.addr["B"], "-1"], "", 1, "Error: amount is wrong: " + self.addr["B"] + " -1", True),
        ]
        wallet_process.check_one_shot_table(self, run, table)
        code, lines = run(["sweep_all", self.addr["B"]], "n\n")
        self.assertEqual(re.findall(r"Error: .*", "\n".join(lines)), [cancelled])
        self.assertEqual(pool_size(self.node), before)

        # The backlog question is asked in a one-shot transfer too, on standard input, and
        # its answer is followed: end of input and a no send nothing, a yes goes on to the
        # hand-over (here the raw file of "do-not-relay", which leaves the chain and the
        # wallet's outputs as they were for the cases after this one).
        busy = standin(self.dir, [{"method": "get_txpool_backlog", "replies": [{"status": "BUSY", "fields": []}]}])
        asked = "Failed to check for backlog: daemon is busy"
        try:
            self.proxy.divert(None, busy.port, 0, method="get_txpool_backlog")

            def via_proxy(words, answers, *options):
                return wallet_process.one_shot(
                    WALLET, self.args("--wallet-file", os.path.join(self.dir, "A"), *options, port=self.proxy.port) +
                    words, answers, self.dir, self.env(), timeout=900)

            transfer = ["transfer", self.addr["B"], "0.1"]
            wallet_process.check_one_shot_table(self, via_proxy, [(transfer, "", 1, asked, False),
                                                                  (transfer, "n\n", 1, asked, True)])
            self.assertFalse(os.path.exists(os.path.join(self.dir, "raw_pellar_tx")))
            code, lines = via_proxy(transfer, "y\n", "--do-not-relay")
            self.assertEqual(code, 0, lines)
            self.assertEqual(lines[0], asked)
            self.assertTrue(lines[1].startswith("Is this okay anyway?  (Y/Yes/N/No): "), lines)
            self.assertTrue(any(re.search(r"Transaction successfully saved to raw_pellar_tx, txid <[0-9a-f]{64}>", line)
                                for line in lines), lines)
            os.remove(os.path.join(self.dir, "raw_pellar_tx"))
            self.assertEqual(pool_size(self.node), before)
        finally:
            self.proxy.divert(None, None, 0)
            busy.stop()

    def test_4_do_not_relay_writes_raw_files(self):
        child, _ = self.open("A", "--do-not-relay")
        self.command(child, "set print-ring-members 1")
        raw = clean(self.command(child, "transfer %s 0.2" % self.addr["B"], ["y"]))
        m = re.search(r"Transaction successfully saved to raw_pellar_tx, txid <([0-9a-f]{64})>", raw)
        self.assertIsNotNone(m, raw)
        path = os.path.join(self.dir, "raw_pellar_tx")
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        self.assertEqual(pool_size(self.node), 0)
        with open(path) as f:
            text = f.read()
        self.assertRegex(text, r"^[0-9a-f]+$")
        read_blob(bytes.fromhex(text))

        # Several transactions: the last is written first, with the counter 0; the first
        # without a counter.
        words = " ".join("%s 0.01" % self.addr["B"] for _ in range(31))
        raw = clean(self.command(child, "transfer " + words, ["y"]))
        ids = dict(re.findall(r"\nTransaction (\d+)/\d+: txid=<([0-9a-f]{64})>", raw))
        count = len(ids)
        self.assertGreaterEqual(count, 3, raw)
        saved = re.findall(r"Transaction successfully saved to (raw_pellar_tx(?:_\d+)?), txid <([0-9a-f]{64})>", raw)
        expected = [("raw_pellar_tx_%d" % k, ids[str(count - k)]) for k in range(count - 1)]
        expected.append(("raw_pellar_tx", ids["1"]))
        self.assertEqual(saved, expected)
        self.assertEqual(pool_size(self.node), 0)

        # One transaction with always-confirm-transfers off: no question at all.
        self.command(child, "set always-confirm-transfers 0")
        raw = clean(self.command(child, "transfer %s 0.05" % self.addr["B"]))
        self.assertNotIn("Is this okay?", raw)
        self.assertIn("Transaction successfully saved to raw_pellar_tx, txid <", raw)
        self.command(child, "set always-confirm-transfers 1")
        self.close(child)

        # The single file's hex is the transaction the node then takes under the printed id.
        self.node.send(text)
        self.assertEqual(blob_of(self.node, m.group(1)).hex(), text)
        self.node.mine(1, self.addr["C"])

    def test_5_daemon_failures(self):
        B = self.addr["B"]
        reject = standin(self.dir, [{"path": "/sendrawtransaction", "replies": [{"fields": [
            {"key": "status", "type": "string", "value": "Failed"},
            {"key": "double_spend", "type": "bool", "value": True}]}]}])
        busy = standin(self.dir, [{"path": "/sendrawtransaction", "replies": [{"status": "BUSY", "fields": []}]},
                                  {"method": "get_txpool_backlog", "replies": [{"status": "BUSY", "fields": []}]}])
        unpaid = standin(self.dir, [{"path": "/sendrawtransaction", "replies": [{"status": "PAYMENT REQUIRED",
                                                                                "fields": []}]}])
        refusing = standin(self.dir, [{"path": "/get_outs.bin", "replies": [{"status": "Failed", "fields": []}]}])
        short = standin(self.dir, [{"path": "/get_outs.bin", "replies": [{"fields": [
            {"key": "status", "type": "string", "value": "OK"},
            {"key": "outs", "type": "array", "element": "object", "value": [{"fields": [
                {"key": "height", "type": "uint64", "value": 1}]}]}]}]}])
        try:
            child, _ = self.open("A", "--untrusted-daemon", port=self.proxy.port)
            self.proxy.divert("/sendrawtransaction", reject.port, 1)
            lines = error_lines(clean(self.command(child, "transfer %s 0.3" % B, ["y"])))
            self.assertRegex(lines[0], r"^Error: transaction <[0-9a-f]{64}> was rejected by daemon$")
            self.assertEqual(lines[1:], ["Error: Reason: double spend", NODE_WARNING])

            for path, server, expected in (
                    ("/sendrawtransaction", busy, "Error: daemon is busy. Please try again later."),
                    ("/sendrawtransaction", unpaid, "Error: Payment required, see the 'rpc_payment_info' command"),
                    ("/get_outs.bin", refusing,
                     "Error: failed to get random outputs to mix: failed to get random outs")):
                with self.subTest(expected):
                    self.proxy.divert(path, server.port, 1)
                    raw = clean(self.command(child, "transfer %s 0.3" % B, ["y"]))
                    self.assertEqual(error_lines(raw), [expected, NODE_WARNING])
            self.assertEqual(pool_size(self.node), 0)

            # A backlog that cannot be read asks whether to go on; "no" cancels, end of input
            # would end the program, so it is not tried here.
            self.proxy.divert(None, busy.port, 0, method="get_txpool_backlog")
            child.sendline("transfer %s 0.3" % B)
            child.expect_exact("Wallet password: ")
            child.sendline(PASSWORD)
            child.expect_exact("Failed to check for backlog: daemon is busy\nIs this okay anyway?  (Y/Yes/N/No): ".replace("\n", "\r\n"))
            child.sendline("no")
            self.assertEqual(error_lines(clean(self.until_prompt(child))), ["Error: transaction cancelled."])
            self.proxy.divert(None, None, 0)

            # A short ring reply is refused by the planner, before any question.
            self.command(child, "set print-ring-members 1")
            self.proxy.divert("/get_outs.bin", short.port, 1)
            raw = clean(self.command(child, "transfer %s 0.3" % B))
            self.assertIn("Error: internal error: daemon returned wrong response for get_outs.bin, wrong amounts count = 1",
                          raw)
            self.assertNotIn("Is this okay?", raw)
            self.proxy.divert(None, None, 0)

            # End of input at the confirmation ends the command without a word.
            self.question_of(child, "transfer %s 0.3" % B)
            child.sendeof()
            # A terminal's end of input is read once: the console then goes on.
            child.expect(PROMPT, timeout=300)
            self.assertEqual(clean(child.before).strip(), "")
            self.close(child)
            self.assertEqual(pool_size(self.node), 0)
        finally:
            self.proxy.divert(None, None, 0)
            for s in (reject, busy, unpaid, refusing, short):
                s.stop()

    def test_6_fee_information(self):
        """The base fee is the node's estimate; the backlog lines follow the pool: none on the
        real node's empty pool, counts worked out here from a scripted backlog and the node's
        block weight limit."""
        self.assertEqual(pool_size(self.node), 0)
        base = self.node.rpc("get_fee_estimate", {"grace_blocks": 10})["result"]["fee"]
        zone = self.node.json("/get_info", b"{}")["block_weight_limit"] // 2
        fee_line = "Current fee is %d.%08d TVRL per byte" % divmod(base, COIN)
        # Rates per byte: one entry between the multipliers of priorities 1 and 2, one
        # between 2 and 3, each a full block; a weightless entry counts for nothing.
        entries = [(zone, 2 * base * zone), (zone, 10 * base * zone), (0, 10 ** 9)]
        packed = b"".join(w.to_bytes(8, "little") + f.to_bytes(8, "little") + (5).to_bytes(8, "little")
                          for w, f in entries)
        backlog = standin(self.dir, [{"method": "get_txpool_backlog", "replies": [{"fields": [
            {"key": "status", "type": "string", "value": "OK"},
            {"key": "backlog", "type": "string", "hex": packed.hex()}]}]}])
        busy = standin(self.dir, [{"method": "get_txpool_backlog", "replies": [{"status": "BUSY", "fields": []}]}])
        try:
            child, _ = self.open("A", port=self.proxy.port)
            self.assertEqual(clean(self.command(child, "fee these words are ignored")).strip("\n").split("\n"),
                             [fee_line] + ["No backlog at priority %d" % p for p in (1, 2, 3, 4)])
            for setting, lines in (
                    ("0", ["2 block (2 minutes) backlog at priority 1",
                           "1 block (1 minutes) backlog at priority 2 (current)"]),
                    ("1", ["2 block (2 minutes) backlog at priority 1 (current)",
                           "1 block (1 minutes) backlog at priority 2"])):
                with self.subTest(priority=setting):
                    self.command(child, "set priority " + setting)
                    self.proxy.divert(None, backlog.port, 1, method="get_txpool_backlog")
                    self.assertEqual(clean(self.command(child, "fee")).strip("\n").split("\n"),
                                     [fee_line] + lines + ["No backlog at priority 3", "No backlog at priority 4"])
            self.proxy.divert(None, busy.port, 1, method="get_txpool_backlog")
            self.assertEqual(clean(self.command(child, "fee")).strip("\n").split("\n"),
                             [fee_line, "Error: failed to estimate backlog array size: daemon is busy"])
            self.command(child, "set priority 0")
            self.close(child)
        finally:
            self.proxy.divert(None, None, 0)
            backlog.stop()
            busy.stop()

    def test_7_single_transfer_and_payments(self):
        """"show_transfer" on both sides before and after the block, "payments" by ID; the
        fee from the node's blob, the height from the node."""
        a, _ = self.open("A")
        b, _ = self.open("B")
        B = self.addr["B"]
        txid, _, base, fee = self.sent(a, "transfer %s 0.2" % B)

        def shown(child, line):
            return clean(self.command(child, line)).strip("\n").split("\n")

        pending = shown(a, "show_transfer " + txid.upper())
        self.assertEqual([pending[0], pending[1]], ["Pending outgoing transaction found", "txid: <%s>" % txid])
        self.assertIn("Amount: 0.20000000", pending)
        self.assertIn("Fee: " + fee, pending)
        # The pool output needs the password once: the refresh asks for it.
        self.command(b, "refresh")
        pool = shown(b, "show_transfer " + txid)
        self.assertEqual(pool[0], "Unconfirmed incoming transaction found in the txpool")
        self.assertIn("Amount: 0.20000000", pool)
        self.assertIn("Address index: 0", pool)

        self.mine_and_refresh(a, b)
        height = self.node.json("/get_info", b"{}")["height"] - 1
        out = shown(a, "show_transfer " + txid)
        self.assertEqual(out[:3], ["Outgoing transaction found", "txid: <%s>" % txid, "Height: %d" % height])
        self.assertEqual([l for l in out if l.split(":")[0] in ("Amount", "Fee", "Destinations", "Note")],
                         ["Amount: 0.20000000", "Fee: " + fee, "Destinations: %s: 0.20000000" % B, "Note: "])
        got = shown(b, "show_transfer " + txid)
        self.assertEqual(got[:3], ["Incoming transaction found", "txid: <%s>" % txid, "Height: %d" % height])
        self.assertEqual(got[4:], ["Amount: 0.20000000", "Payment ID: 0000000000000000",
                                   "Locked: 9 blocks to unlock", "Address index: 0", "Note: "])
        self.assertEqual(shown(a, "show_transfer " + "0" * 64), ["Error: Transaction ID not found"])
        self.assertEqual(shown(a, "show_transfer " + "0" * 63), ["Error: failed to parse txid"])
        self.assertEqual(shown(a, "show_transfer"), ["Error: usage: show_transfer <txid>"])

        listed = shown(b, "payments %s 00xx %s" % ("0" * 16, "1" * 16))
        self.assertEqual(listed[0], "%68s%68s%12s%21s%16s%16s" % ("payment", "transaction", "height", "amount",
                                                                  "unlock time", "addr index"))
        # Every payment B got without an ID so far, this one among them, then the other words in order.
        ours = "%68s%68s%12s%21s%16s%16s" % ("<%s>" % ("0" * 64), "<%s>" % txid, height, "0.20000000", 0, 0)
        self.assertIn(ours, listed[1:-2])
        self.assertTrue(all(l.startswith("%68s" % ("<%s>" % ("0" * 64))) for l in listed[1:-2]), listed)
        self.assertEqual(listed[-2:], [
            "Error: payment ID has invalid format, expected 16 or 64 character hex string: 00xx",
            "No payments with id <%s>" % ("1" * 16 + "0" * 48)])
        self.close(a)
        self.close(b)

    def owned_outputs(self, child):
        """incoming_transfers verbose of the current account: (amount, state, key image) per row."""
        raw = clean(self.command(child, "incoming_transfers available verbose"))
        rows = []
        for line in raw.split("\n"):
            words = line.split()
            if len(words) == 9 and re.fullmatch(r"[0-9]+\.[0-9]{8}", words[0]):
                self.assertEqual(words[1], "F", line)
                rows.append((atomic(words[0]), words[2], words[8]))
        self.assertTrue(rows, raw)
        return rows

    def submitted(self, raw):
        ids = re.findall(r"Transaction successfully submitted, transaction <([0-9a-f]{64})>", raw)
        self.assertTrue(ids, raw)
        return ids

    def check_sweep(self, raw, swept):
        """The ids and total fee of what a sweep submitted; its transactions spend exactly the
        outputs of swept ({key image: amount}) and the question names their total and fee."""
        ids = self.submitted(raw)
        spent, fees = set(), 0
        for txid in ids:
            prefix, base = read_blob(blob_of(self.node, txid))
            fees += base["fee"]
            spent |= {vin[3].hex() for vin in prefix["vin"]}
        self.assertEqual(spent, set(swept))
        total = "%d.%08d" % divmod(sum(swept.values()), COIN)
        fee = "%d.%08d" % divmod(fees, COIN)
        if len(ids) == 1:
            self.assertIn("Sweeping %s for a total fee of %s.  Is this okay?" % (total, fee), raw)
        else:
            self.assertIn("Sweeping %s in %d transactions for a total fee of %s.  Is this okay?" % (total, len(ids), fee),
                          raw)
        return ids, fees

    def test_9_frozen_outputs_and_sweeps(self):
        """An output frozen by its key image stays out of every spend, also across a reopen;
        the sweeps spend exactly the unlocked outputs the wallet lists, as the node's blobs
        show; "print_ring" gives the blob's rings."""
        B = self.addr["B"]
        child, _ = self.open("A")
        self.command(child, "set print-ring-members 1")
        unlocked = [r for r in self.owned_outputs(child) if r[1] == "unlocked"]
        self.assertGreater(len(unlocked), 2)
        amount, _, K = max(unlocked)
        before, before_unlocked = self.balance(self.command(child, "balance"))
        self.assertEqual(clean(self.command(child, "freeze " + K)).strip(), "")
        self.assertEqual(clean(self.command(child, "frozen")).strip("\n").split("\n"),
                         ["Frozen: <%s> %d.%08d" % ((K,) + divmod(amount, COIN))])
        self.assertIn((amount, "[frozen]", K), self.owned_outputs(child))
        after, after_unlocked = self.balance(self.command(child, "balance"))
        self.assertEqual((before - after, before_unlocked - after_unlocked), (amount, amount))
        over = after_unlocked + amount // 2
        self.assertEqual(error_lines(clean(self.command(child, "transfer %s %d.%08d" % ((B,) + divmod(over, COIN))))),
                         ["Error: Not enough money in unlocked balance"])
        self.close(child)

        child, _ = self.open("A")
        self.assertEqual(clean(self.command(child, "frozen " + K)).strip(), "Frozen: <%s>" % K)
        self.assertEqual(error_lines(clean(self.command(child, "frozen " + "e" * 64))), ["Error: Key image not found"])
        rows = self.owned_outputs(child)
        spendable = {r[2]: r[0] for r in rows if r[1] == "unlocked"}
        self.assertNotIn(K, spendable)
        self.assertEqual(error_lines(clean(self.command(child, "sweep_all %s word" % B))), [
            "Error: payment id has invalid format, expected 16 or 64 character hex string: word",
            "Error: usage: sweep_all [index=<N1>[,<N2>,...] | index=all] [<priority>] [<ring_size>] [outputs=<N>] "
            "<address> [<payment_id (obsolete)>]"])
        self.assertEqual(error_lines(clean(self.command(child, "sweep_all %s" % B, ["n"]))),
                         ["Error: transaction cancelled."])
        self.assertEqual(pool_size(self.node), 0)
        raw = clean(self.command(child, "sweep_all %s" % B, ["y"]))
        ids, _ = self.check_sweep(raw, spendable)
        self.mine_and_refresh(child)
        self.assertEqual(self.balance(self.command(child, "balance"))[1], 0)

        self.assertEqual(clean(self.command(child, "thaw " + K)).strip(), "")
        self.assertEqual(clean(self.command(child, "frozen")).strip(), "")
        child.sendline("sweep_single %s %s" % (K, B))
        question = clean(self.until_prompt(child, ["y"]))
        txid = self.submitted(question)[0]
        prefix, base = read_blob(blob_of(self.node, txid))
        self.assertEqual([vin[3].hex() for vin in prefix["vin"]], [K])
        self.assertIn("Sweeping %d.%08d for a total fee of %d.%08d.  Is this okay?"
                      % (divmod(amount, COIN) + divmod(base["fee"], COIN)), question)
        self.check_ring_display(question, prefix)
        self.mine_and_refresh(child)

        # The rings as the wallet recorded them, in absolute indices, equal the blobs'.
        def ring_lines(inputs):
            return sorted("%s absolute %s" % (vin[3].hex(), "".join("%d " % i for i in absolute(vin[2])))
                          for vin in inputs)
        for shown_id, inputs in ((txid, prefix["vin"]), (ids[0], read_blob(blob_of(self.node, ids[0]))[0]["vin"])):
            printed = clean(self.command(child, "print_ring " + shown_id)).strip("\n").split("\n")
            self.assertEqual(sorted(printed), ring_lines(inputs))
        self.assertEqual(clean(self.command(child, "print_ring " + K)).strip("\n").split("\n"), ring_lines(prefix["vin"]))
        # Nothing is left to sweep: none on this chain is unmixable, and no output is below one
        # atomic unit. Change of the suite's earlier transfers may have unlocked since the sweep,
        # so which refusal comes depends on the unlocked balance now.
        self.assertEqual(error_lines(clean(self.command(child, "sweep_unmixable"))), ["Error: No unmixable outputs found"])
        unlocked = self.balance(self.command(child, "balance"))[1]
        refusal = ("No unlocked balance in the specified account" if unlocked == 0
                   else "The smallest amount found is not below the specified threshold")
        self.assertEqual(error_lines(clean(self.command(child, "sweep_below 0.00000001 %s" % B))),
                         ["Error: internal error: " + refusal])
        self.close(child)
    def test_9_sweep_below_spends_only_the_smaller_outputs(self):
        """"sweep_below" spends exactly the unlocked outputs below its threshold, as the node's
        blobs show, and the address given receives all of them but the fee."""
        a, _ = self.open("A")
        C = self.addr["C"]
        self.sent(a, "transfer %s 0.1 %s 0.2 %s 0.3" % (C, C, C))
        # Ten blocks unlock what C received.
        self.node.mine(10, self.addr["C"])
        self.command(a, "refresh")
        a_before = self.balance(self.command(a, "balance"))[0]
        c, _ = self.open("C")
        unlocked = [r for r in self.owned_outputs(c) if r[1] == "unlocked"]
        # Only what is below: the output of exactly the threshold stays.
        threshold = 30000000
        below = {r[2]: r[0] for r in unlocked if r[0] < threshold}
        self.assertEqual(sorted(below.values()), [10000000, 20000000])
        at_threshold = [r[2] for r in unlocked if r[0] == threshold]
        self.assertEqual(len(at_threshold), 1)
        raw = clean(self.command(c, "sweep_below %d.%08d %s" % (divmod(threshold, COIN) + (self.addr["A"],)), ["y"]))
        _, fees = self.check_sweep(raw, below)
        self.mine_and_refresh(a, c)
        self.assertEqual(self.balance(self.command(a, "balance"))[0] - a_before, sum(below.values()) - fees)
        left = {r[2] for r in self.owned_outputs(c) if r[1] == "unlocked"}
        self.assertFalse(left & set(below))
        self.assertIn(at_threshold[0], left)
        self.close(c)
        self.close(a)

    def test_9_sweeps_by_address(self):
        """One transfer from C fills two of B's subaddresses and two addresses of B's second
        account. "index=1,2" spends exactly the first two, to C's integrated address, whose
        payment ID the blob carries encrypted; "sweep_account 1 index=all", from account 0,
        spends exactly the other two."""
        b, _ = self.open("B")

        def made_address(line):
            found = re.findall(r"^(\d+)  ([0-9A-Za-z]{90,})  ", clean(self.command(b, line)), re.M)
            self.assertEqual(len(found), 1, line)
            return int(found[0][0]), found[0][1]

        first, B01 = made_address("address new")
        second, B02 = made_address("address new")
        self.assertEqual(second, first + 1)
        self.command(b, "account new")
        self.assertEqual(made_address("address")[0], 0)
        B10 = made_address("address")[1]
        index, B11 = made_address("address new")
        self.assertEqual(index, 1)

        c, _ = self.open("C")
        paid = [(B01, "0.30000000"), (B02, "0.40000000"), (B10, "0.50000000"), (B11, "0.60000000")]
        self.sent(c, "transfer " + " ".join("%s %s" % p for p in paid))
        pid = "89abcdef01234567"
        integrated = clean(self.command(c, "integrated_address " + pid)).strip("\n").split("\n")[0]
        self.close(c)
        # Ten blocks unlock what was received.
        self.node.mine(10, self.addr["C"])
        self.command(b, "refresh")

        def outputs_by_address(child):
            """key image -> (addr index, amount) of the unlocked outputs of the current account."""
            rows = {}
            for line in clean(self.command(child, "incoming_transfers available verbose")).split("\n"):
                w = line.split()
                if len(w) == 9 and re.fullmatch(r"[0-9]+\.[0-9]{8}", w[0]) and w[2] == "unlocked":
                    rows[w[8]] = (int(w[6]), atomic(w[0]))
            return rows

        def swept(raw, indices):
            """The one transaction of a sweep: its prefix; the question's address lines checked."""
            ids = self.submitted(raw)
            self.assertEqual(len(ids), 1, raw)
            self.assertIn("\nTransaction 1/1:\n" + "".join("Spending from address index %d\n" % i for i in indices)
                          + "WARNING: Outputs of multiple addresses are being used together, which might "
                          "potentially compromise your privacy.\n", raw)
            prefix, base = read_blob(blob_of(self.node, ids[0]))
            return ids[0], prefix, base

        # Account 1 is current after "account new": read its outputs, then go back to 0.
        in_account_1 = outputs_by_address(b)
        self.assertEqual(sorted(v for v in in_account_1.values()), [(0, 50000000), (1, 60000000)])
        self.command(b, "account switch 0")
        in_account_0 = outputs_by_address(b)
        picked = {k: v for k, v in in_account_0.items() if v[0] in (first, second)}
        self.assertEqual(sorted(picked.values()), [(first, 30000000), (second, 40000000)])

        raw = clean(self.command(b, "sweep_all index=%d,%d %s" % (first, second, integrated), ["y"]))
        txid, prefix, base = swept(raw, (first, second))
        self.assertEqual({vin[3].hex() for vin in prefix["vin"]}, set(picked))
        self.assertIn("Sweeping 0.70000000 for a total fee of %d.%08d.  Is this okay?" % divmod(base["fee"], COIN), raw)
        # The payment ID, decrypted here with the transaction key and C's view key:
        # k = Keccak(8·r·V || 0x8d), pid = first 8 bytes of k xor the nonce's 8.
        nonce = self.extra_fields(bytes(prefix["extra"]))[0x02]
        self.assertEqual((len(nonce), nonce[0]), (9, 0x01))
        r = [l for l in clean(self.command(b, "get_tx_key " + txid)).split("\n") if l.startswith("Tx key: ")][0][8:]
        view = base58_decode(integrated)[-4 - 8 - 32:-4 - 8]
        shared = nacl.bindings.crypto_scalarmult_ed25519_noclamp(bytes.fromhex(r), view)
        shared = nacl.bindings.crypto_scalarmult_ed25519_noclamp((8).to_bytes(32, "little"), shared)
        k = cache_reader.keccak256(shared + b"\x8d")
        self.assertEqual(bytes(x ^ y for x, y in zip(nonce[1:], k[:8])).hex(), pid)

        raw = clean(self.command(b, "sweep_account 1 index=all %s" % self.addr["C"], ["y"]))
        _, prefix, base = swept(raw, (0, 1))
        self.assertEqual({vin[3].hex() for vin in prefix["vin"]}, set(in_account_1))
        self.assertIn("Sweeping 1.10000000 for a total fee of %d.%08d.  Is this okay?" % divmod(base["fee"], COIN), raw)
        self.close(b)

        self.assertEqual(pool_size(self.node), 2)
        self.node.mine(1, self.addr["C"])

    @staticmethod
    def extra_fields(extra):
        """tag -> body of the extra field's public key (0x01), nonce (0x02) and additional
        keys (0x04)."""
        fields, r = {}, cache_reader.Reader(extra)
        while r.left():
            tag = r.take(1)[0]
            if tag == 0x01:
                fields[tag] = r.take(32)
            elif tag == 0x02:
                fields[tag] = r.take(r.varint())
            elif tag == 0x04:
                fields[tag] = r.take(32 * r.varint())
            else:
                raise ValueError("extra tag %#x" % tag)
        return fields

    def test_8_transfer_history_and_csv_export(self):
        """"show_transfers" on both sides while pending and once mined, with the node's fee
        and height and the line colours; "export_transfers" with the keys, read by Python's
        csv module, its key checked against the blob's R; the overwrite question and the
        keys-file refusal."""
        a, _ = self.open("A")
        b, _ = self.open("B")
        B = self.addr["B"]
        txid, prefix, base, fee = self.sent(a, "transfer %s 0.4" % B)

        def line_of(raw):
            """The line naming txid: without and with its colour codes."""
            lines = [line for line in raw.split("\n") if txid in line]
            self.assertEqual(len(lines), 1, clean(raw))
            return clean(lines[0]), lines[0]

        pending, coloured = line_of(self.command(a, "show_transfers pending"))
        self.assertTrue(pending.startswith(" pending    out        - "), pending)
        self.assertNotRegex(coloured, r"\x1b\[0;3[125]m")
        self.assertRegex(pending, r" %20s %s 0{16} %14s %s:0\.40000000 0 - $" % ("0.40000000", txid, fee, B))

        self.mine_and_refresh(a, b)
        height = self.node.json("/get_info", b"{}")["height"] - 1
        out, coloured = line_of(self.command(a, "show_transfers out %d" % (height - 1)))
        self.assertIn("\x1b[0;35m", coloured)
        self.assertRegex(out, r"^%8d %6s %8s .{25} %20s %s 0{16} %14s %s:0\.40000000 0 - $"
                         % (height, "out", "-", "0.40000000", txid, fee, B))
        got, coloured = line_of(self.command(b, "show_transfers in %d" % (height - 1)))
        self.assertIn("\x1b[0;32m", coloured)
        self.assertRegex(got, r"^%8d %6s %8s .{25} %20s %s 0{16} %14s %s:0\.40000000 0 - $"
                         % (height, "in", "9 blks", "0.40000000", txid, "0.00000000", B[:6]))

        # The export with the keys: every line 14 fields, the running balance ending at the
        # balance, the key column r with r*G = R.
        path = os.path.join(self.dir, "output0.csv")
        self.assertIn("CSV exported to output0.csv", clean(self.command(a, "export_transfers option=with_keys")))
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        with open(path, newline="") as f:
            rows = list(csv.reader(f))
        self.assertTrue(all(len(r) == 14 for r in rows), [r for r in rows if len(r) != 14])
        self.assertEqual([c.strip() for c in rows[0]],
                         ["block", "direction", "unlocked", "timestamp", "amount", "running balance", "hash",
                          "payment ID", "fee", "destination", "amount", "index", "note", "tx key"])
        balance, _ = self.balance(self.command(a, "balance"))
        running = [r[5].strip() for r in rows[1:] if r[5].strip()]
        self.assertEqual(atomic(running[-1]), balance)
        ours = [r for r in rows if r[6] == txid]
        self.assertEqual(len(ours), 1)
        self.assertEqual([c.strip() for c in ours[0][:3]], [str(height), "out", "-"])
        self.assertEqual(ours[0][10].strip(), "0.40000000")
        self.assertEqual(ours[0][8].strip(), fee)
        key = ours[0][13]
        self.assertRegex(key, r"^[0-9a-f]{64}$")
        extra = prefix["extra"]
        self.assertEqual(extra[0], 1, extra.hex())
        self.assertEqual(nacl.bindings.crypto_scalarmult_ed25519_base_noclamp(bytes.fromhex(key)), extra[1:33])
        # The note with a comma and quotes stays one field.
        noted = [r for r in rows if r[6] == self.noted_txid]
        self.assertEqual([r[12] for r in noted], ['a, "b"'])
        # Received rows have no key of ours.
        self.assertEqual({r[13] for r in rows[1:] if r[1].strip() in ("in", "block")}, {""})

        # Again: the question, "n" leaves the file; a keys file is refused whatever the setting.
        with open(path, "rb") as f:
            before = f.read()
        raw = clean(self.command(a, "export_transfers", ["n"]))
        self.assertIn("File output0.csv already exists. Are you sure to overwrite it?", raw)
        self.assertNotIn("CSV exported", raw)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), before)
        keys = os.path.join(self.dir, "A.keys")
        for setting in ("1", "0"):
            # The setting is stored in the keys file: read it once the setting is in.
            self.command(a, "set confirm-export-overwrite " + setting)
            with open(keys, "rb") as f:
                keys_before = f.read()
            raw = clean(self.command(a, "export_transfers output=A.keys"))
            self.assertEqual(error_lines(raw),
                             ["Error: File A.keys likely stores wallet private keys! Use a different file name."])
            with open(keys, "rb") as f:
                self.assertEqual(f.read(), keys_before)
        self.command(a, "set confirm-export-overwrite 1")
        self.close(a)
        self.close(b)

    def qr_text(self, drawing):
        """What zbarimg reads from a QR drawing: two modules per character row, each module
        four pixels, with a light margin around it."""
        rows = []
        for line in drawing.split("\n"):
            if not line.strip(" \u2588\u2580\u2584") == "" or not line:
                continue
            rows.append([c in "\u2588\u2580" for c in line])
            rows.append([c in "\u2588\u2584" for c in line])
        width = len(rows[0])
        self.assertTrue(all(len(r) == width for r in rows))
        scale, margin = 4, 8
        pixels = [[0] * (width * scale + 2 * margin) for _ in range(margin)]
        for r in rows:
            line = [0] * margin + [int(d) for d in r for _ in range(scale)] + [0] * margin
            pixels += [line] * scale
        pixels += [[0] * (width * scale + 2 * margin) for _ in range(margin)]
        path = os.path.join(self.dir, "code.pbm")
        with open(path, "w") as f:
            f.write("P1\n%d %d\n" % (len(pixels[0]), len(pixels)))
            f.write("\n".join(" ".join(map(str, line)) for line in pixels) + "\n")
        read = subprocess.run(["zbarimg", "--nodbus", "--quiet", "--raw", path], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=120)
        self.assertEqual(read.returncode, 0, read.stdout)
        return read.stdout.decode()

    def test_8_addresses_uris_and_notes(self):
        """The address book, integrated addresses and the QR drawing; a payment URI and an
        integrated address as destinations, reaching B; notes, the description and the book
        after exit and reopening."""
        a, _ = self.open("A")
        b, _ = self.open("B")
        B = self.addr["B"]

        def shown(child, line, answers=None):
            return clean(self.command(child, line, answers)).strip("\n").split("\n")

        integrated = shown(b, "integrated_address 0123456789abcdef")[0]
        self.assertEqual(shown(b, "integrated_address " + integrated),
                         ["Standard address: %s, payment ID: 0123456789abcdef" % B])
        self.assertEqual(shown(a, "address_book add %s Bob's wallet" % B),
                         ["Index: 0", "Address: " + B, "Description: Bob's wallet"])
        self.assertEqual(shown(a, "address_book add " + integrated),
                         ["Index: 0", "Address: " + B, "Description: Bob's wallet", "",
                          "Index: 1", "Address: " + integrated, "Description: "])
        self.assertEqual(shown(a, "address_book delete 0"), ["Index: 0", "Address: " + integrated, "Description: "])
        self.assertEqual(shown(a, "address_book delete 0"), ["Address book is empty."])
        shown(a, "address_book add %s Bob's wallet" % B)

        self.assertEqual(self.qr_text(clean(self.command(b, "show_qr_code"))), "tavrel:%s\n" % B)

        # A payment URI as the destination: B's balance grows by its amount exactly.
        self.command(b, "refresh")
        b_before, _ = self.balance(self.command(b, "balance"))
        done = clean(self.command(a, "transfer tavrel:%s?tx_amount=0.25&recipient_name=Bob" % B, ["y"]))
        m = re.search(r"Transaction successfully submitted, transaction <([0-9a-f]{64})>", done)
        self.assertIsNotNone(m, done)
        uri_txid = m.group(1)
        self.assertIn("Sending 0.25000000.  The transaction fee is ", done)
        self.mine_and_refresh(a, b)
        b_after, _ = self.balance(self.command(b, "balance"))
        self.assertEqual(b_after - b_before, 25000000)

        # An integrated address: B finds the payment under its payment ID.
        done = clean(self.command(a, "transfer %s 0.1" % integrated, ["y"]))
        m = re.search(r"Transaction successfully submitted, transaction <([0-9a-f]{64})>", done)
        self.assertIsNotNone(m, done)
        self.mine_and_refresh(a, b)
        listed = shown(b, "payments 0123456789abcdef")
        self.assertEqual(len(listed), 2, listed)
        self.assertEqual(listed[1].split()[:2], ["<%s>" % ("0123456789abcdef" + "0" * 48), "<%s>" % m.group(1)])
        self.assertEqual(listed[1].split()[3], "0.10000000")
        # B's history line shows the short payment ID where a plain payment shows 16 zeros.
        height = self.node.json("/get_info", b"{}")["height"] - 1
        got = [clean(l) for l in self.command(b, "show_transfers in %d" % (height - 1)).split("\n") if m.group(1) in l]
        self.assertEqual(len(got), 1, got)
        self.assertRegex(got[0], r"^%8d %6s %8s .{25} %20s %s 0123456789abcdef %14s %s:0\.10000000 0 - $"
                         % (height, "in", "9 blks", "0.10000000", m.group(1), "0.00000000", B[:6]))

        # A note holding a comma and quotes: read back here, and as one CSV field by the
        # export case, which runs later on the same wallet.
        self.assertEqual(shown(a, 'set_tx_note %s a, "b"' % uri_txid), [""])
        type(self).noted_txid = uri_txid
        self.assertEqual(shown(a, "set_description Alice savings"), [""])
        self.close(a)
        self.close(b)

        a, _ = self.open("A")
        self.assertEqual(shown(a, "get_tx_note " + uri_txid), ['note found: a, "b"'])
        self.assertEqual(shown(a, "get_description"), ["description found: Alice savings"])
        self.assertEqual(shown(a, "address_book"), ["Index: 0", "Address: " + B, "Description: Bob's wallet"])
        self.assertEqual(shown(a, "wallet_info"), [
            "Filename: " + os.path.join(self.dir, "A"), "Description: Alice savings", "Address: " + self.addr["A"],
            "Type: Normal", "Network type: Mainnet"])
        self.close(a)
    def test_8_transaction_keys_and_proofs(self):
        """A sends to B; C, holding none of their keys, checks A's key, A's out proof,
        A's spend proof and B's reserve proof against the node; r·G equals the R of the
        node's blob, and the key is shown but never logged. Signatures of a file verify from
        C as well."""
        log = os.path.join(self.dir, "w.log")
        a, _ = self.open("A", "--log-level", "0")
        B = self.addr["B"]
        done = clean(self.command(a, "transfer %s 0.3" % B, ["y"]))
        txid = re.search(r"Transaction successfully submitted, transaction <([0-9a-f]{64})>", done).group(1)
        prefix, _ = read_blob(blob_of(self.node, txid))
        extra = bytes(prefix["extra"])
        self.assertEqual(extra[0], 1, extra.hex())
        R = extra[1:33]
        self.mine_and_refresh(a)
        # Opened after the block, so its cached daemon height already counts it.
        c, _ = self.open("C")

        def shown(child, line):
            return clean(self.command(child, line)).strip("\n").split("\n")

        key_lines = [l for l in shown(a, "get_tx_key " + txid) if l.startswith("Tx key: ")]
        self.assertEqual(len(key_lines), 1)
        r = key_lines[0][len("Tx key: "):]
        self.assertRegex(r, r"^[0-9a-f]{64}$")
        self.assertEqual(nacl.bindings.crypto_scalarmult_ed25519_base_noclamp(bytes.fromhex(r)), R)
        self.assertEqual(shown(a, "get_tx_key " + txid[:63]), ["Error: failed to parse txid"])
        self.assertEqual(shown(a, "get_tx_key %s %s" % (txid, txid)), ["Error: usage: get_tx_key <txid>"])
        self.assertEqual(shown(a, "get_tx_key " + "0" * 64), ["Error: no tx keys found for this txid"])

        reply = self.node.json("/gettransactions", json.dumps({"txs_hashes": [txid]}).encode())
        depth = self.node.json("/get_info", b"{}")["height"] - reply["txs"][0]["block_height"]
        verdict = ["%s received 0.30000000 in txid <%s>" % (B, txid), "This transaction has %d confirmations" % depth]
        self.assertEqual(shown(c, "check_tx_key %s %s %s" % (txid, r, B)), verdict)
        self.assertEqual(shown(c, "check_tx_key %s %s %s" % (txid, r, self.addr["C"])),
                         ["Error: %s received nothing in txid <%s>" % (self.addr["C"], txid)])
        self.assertEqual(shown(c, "check_tx_key %s %s %s" % (txid, "1" * 100, B)), ["Error: failed to parse tx key"])
        self.assertEqual(shown(c, "set_tx_key %s %s %s" % (txid, r, self.addr["A"])),
                         ["Error: Last argument is an address, but not a subaddress"])
        wrong = "%064x" % 5
        self.assertEqual(shown(c, "set_tx_key %s %s" % (txid, wrong)), [
            "Error: Failed to store tx key: Given tx secret key doesn't agree with the tx public key in the blockchain",
            "Error: It could be because the transfer was to a subaddress. If this is the case, pass the subaddress last"])
        self.assertEqual(shown(c, "set_tx_key %s %s" % (txid, "1" * 100)), ["Error: failed to parse tx_key"])
        self.assertEqual(shown(c, "set_tx_key %s %s" % (txid, r.upper())), ["Tx key successfully stored."])
        self.assertIn("Tx key: " + r, shown(c, "get_tx_key " + txid))

        self.assertEqual(shown(a, "get_tx_proof %s %s proof-words" % (txid, B)),
                         ["signature file saved to: pellar_tx_proof"])
        self.assertEqual(shown(c, "check_tx_proof %s %s pellar_tx_proof proof-words" % (txid, B)),
                         ["Good signature"] + verdict)
        self.assertEqual(shown(c, "check_tx_proof %s %s pellar_tx_proof other-words" % (txid, B)),
                         ["Error: Bad signature"])
        self.assertEqual(shown(c, "check_tx_proof %s %s no-such-file" % (txid, B)),
                         ["Error: failed to load signature file"])
        # A file too short to hold a proof's header (an empty one, or a device that reads as
        # empty) is refused as unreadable, not with a library's text.
        with open(os.path.join(self.dir, "empty-proof"), "w"):
            pass
        with open(os.path.join(self.dir, "short-proof"), "w") as f:
            f.write("OutProo")
        for proof in ("empty-proof", "/dev/zero", "short-proof"):
            self.assertEqual(shown(c, "check_tx_proof %s %s %s" % (txid, B, proof)),
                             ["Error: failed to load signature file"], proof)

        # B's in proof replaces A's out proof in the same file, unasked, and checks the same way.
        b, _ = self.open("B")
        self.assertEqual(shown(b, "get_tx_proof %s %s in-words" % (txid, B)),
                         ["signature file saved to: pellar_tx_proof"])
        self.assertEqual(shown(c, "check_tx_proof %s %s pellar_tx_proof in-words" % (txid, B)),
                         ["Good signature"] + verdict)
        self.assertEqual(shown(b, "get_spend_proof " + txid), ["Error: This tx wasn't generated by this wallet!"])

        # B proves what it holds; C, with none of B's keys, checks it against the node.
        held = "%d.%08d" % divmod(self.balance(self.command(b, "balance"))[0], COIN)
        self.assertEqual(shown(b, "get_reserve_proof ALL"), ["Error: amount is wrong: ALL"])
        self.assertEqual(shown(b, "get_reserve_proof all reserve-words"),
                         ["signature file saved to: pellar_reserve_proof"])
        with open(os.path.join(self.dir, "pellar_reserve_proof")) as f:
            self.assertRegex(f.read(), r"^ReserveProofV2[1-9A-HJ-NP-Za-km-z]+$")
        self.assertEqual(shown(c, "check_reserve_proof %s pellar_reserve_proof reserve-words" % B),
                         ["Good signature -- total: %s, spent: 0.00000000, unspent: %s" % (held, held)])
        self.assertEqual(shown(c, "check_reserve_proof %s pellar_reserve_proof other-words" % B),
                         ["Error: Bad signature"])
        self.assertEqual(shown(c, "check_reserve_proof %s pellar_reserve_proof reserve-words" % self.addr["A"]),
                         ["Error: The given address isn't found in the proof"])
        sub = shown(c, "address new")[0].split()[1]
        self.assertEqual(shown(c, "check_reserve_proof %s no-such-file" % sub), ["Error: Address must not be a subaddress"])
        self.assertEqual(shown(c, "check_reserve_proof %s no-such-file" % B), ["Error: failed to load signature file"])
        self.close(b)

        self.assertEqual(shown(a, "get_spend_proof %s spent-words" % txid),
                         ["signature file saved to: pellar_spend_proof"])
        self.assertEqual(shown(c, "check_spend_proof %s pellar_spend_proof spent-words" % txid), ["Good signature"])
        self.assertEqual(shown(c, "check_spend_proof %s pellar_spend_proof other-words" % txid),
                         ["Error: Bad signature"])
        self.assertEqual(shown(c, "check_spend_proof %s pellar_tx_proof spent-words" % txid),
                         ["Error: Signature header check error"])

        with open(os.path.join(self.dir, "signed.txt"), "wb") as f:
            f.write(b"pay me\n\x00 back")
        for options, kind in (("", "spend key"), ("--view 0,0", "view key")):
            sig = shown(a, ("sign %s signed.txt" % options).replace("  ", " "))[-1]
            self.assertRegex(sig, r"^SigV2[1-9A-HJ-NP-Za-km-z]{88}$")
            self.assertEqual(shown(c, "verify signed.txt %s %s" % (self.addr["A"], sig)),
                             ["Good signature from %s with %s" % (self.addr["A"], kind)])
            self.assertEqual(shown(c, "verify signed.txt %s %s" % (B, sig)), ["Error: Bad signature from " + B])
        self.assertEqual(shown(a, "sign 1;2 signed.txt"),
                         ["Error: Invalid subaddress index format, and not a signature type: 1;2"])
        self.close(a)
        self.close(c)
        with open(log, encoding="utf-8", errors="replace") as f:
            logged = f.read()
        # Printed lines of the same level do reach the log; the key does not.
        self.assertIn("signature file saved to: pellar_tx_proof", logged)
        self.assertNotIn(r, logged)
        self.assertNotIn("Tx key: ", logged)

    def frozen_info(self):
        """A stand-in answering every "get_info" as the node answers it now."""
        info = self.node.result("get_info")
        kinds = {bool: "bool", str: "string", float: "double"}
        fields = [{"key": k, "type": kinds.get(type(v), "uint64" if isinstance(v, int) and v >= 0 else "int64"),
                   "value": v} for k, v in info.items() if isinstance(v, (bool, int, str, float))]
        return info["height"], standin(self.dir, [{"method": "get_info", "replies": [{"fields": fields}]}])

    def ring_heights(self, prefix):
        with chain_store(os.path.join(self.dir, "node", "fake", "lmdb")) as store:
            outputs = store.ringct_outputs()
        return [outputs[i][3] for vin in prefix["vin"] for i in absolute(vin[2])]

    def spend_after_blocks_found(self, child, liar):
        """Reads the height in the shell, mines 75 blocks and transfers with every spendable
        output's stored ring holding the first new block's output, unlocked by then; the
        proxy answers every "get_info" as at the read, up to the ring request or, for a
        liar, for good. The height read, the transfer's text and the calls it made."""
        self.command(child, "refresh")
        spendable = []
        for line in clean(self.command(child, "incoming_transfers available verbose")).split("\n"):
            words = line.split()
            if len(words) == 9 and words[2] == "unlocked" and words[3] == "RingCT":
                spendable.append((words[8].strip("<>"), int(words[4])))
        self.assertTrue(spendable)
        read, frozen = self.frozen_info()
        rings = os.path.join(self.dir, "rings-%d.txt" % read)
        try:
            self.proxy.divert(None, frozen.port, 0, method="get_info",
                              method_until=None if liar else "/get_outs.bin")
            self.node.mine(75, self.addr["C"])
            with chain_store(os.path.join(self.dir, "node", "fake", "lmdb")) as store:
                new = min(i for i, o in enumerate(store.ringct_outputs()) if o[3] == read)
            with open(rings, "w") as f:
                for key_image, index in spendable:
                    f.write("%s absolute %s\n" % (key_image, " ".join(str(i) for i in sorted({index, new}))))
            self.assertEqual(error_lines(clean(self.command(child, "set_ring " + rings))), [])
            start = len(self.proxy.calls)
            raw = clean(self.command(child, "transfer %s 0.05" % self.addr["B"], ["y"]))
            calls = self.proxy.calls[start:]
        finally:
            self.proxy.divert(None, None, 0)
            frozen.stop()
        # Later cases draw their own rings. A terminal line holds some 4,000 characters.
        for n in range(0, len(spendable), 20):
            words = " ".join(k for k, _ in spendable[n:n + 20])
            self.assertEqual(error_lines(clean(self.command(child, "unset_ring " + words))), [])
        return read, raw, calls

    def asked_again_after_the_rings(self, calls):
        self.assertIn(("/json_rpc", "get_info"), calls[calls.index(("/get_outs.bin", None)):], calls)

    def test_9_transfer_after_blocks_found_since_the_height_read(self):
        """Blocks found between the shell's last height read and a transfer put ring members at
        or above that height: the plan asks the node again and the transfer goes through; a
        node whose fresh answer still is not above its members is refused. What the plan
        starts from is the proxy's answer as at the read, not what a clock left in a cache."""
        child, _ = self.open("C", port=self.proxy.port)
        self.command(child, "set auto-refresh 0")
        self.command(child, "set print-ring-members 1")

        read, raw, calls = self.spend_after_blocks_found(child, False)
        self.assertEqual(error_lines(raw), [], raw)
        m = re.search(r"Transaction successfully submitted, transaction <([0-9a-f]{64})>", raw)
        self.assertIsNotNone(m, raw)
        prefix, _ = read_blob(blob_of(self.node, m.group(1)))
        self.assertGreaterEqual(max(self.ring_heights(prefix)), read)
        self.check_ring_display(raw, prefix)
        self.asked_again_after_the_rings(calls)
        self.mine_and_refresh(child)

        _, raw, calls = self.spend_after_blocks_found(child, True)
        self.assertEqual(error_lines(raw),
                         ["Error: output key's originating block height shouldn't be higher than the blockchain height"])
        self.assertNotIn("Transaction successfully submitted", raw)
        self.assertEqual(pool_size(self.node), 0)
        self.asked_again_after_the_rings(calls)
        self.close(child)

    def test_9_transfer_asks_nothing_between_plan_and_commit(self):
        """The backlog, the age question and the ring display take what the plan read: once
        the planner has read the backlog after its rings, its last question, nothing
        reaches the daemon before the transaction is sent, and a ring reply that would show
        other members than the transaction holds is never asked for."""
        other = standin(self.dir, [{"path": "/get_outs.bin", "replies": [{"fields": [
            {"key": "status", "type": "string", "value": "OK"},
            {"key": "outs", "type": "array", "element": "object", "value": [{"fields": [
                {"key": "height", "type": "uint64", "value": 1 + n},
                {"key": "unlocked", "type": "bool", "value": True}]} for n in range(16)]}]}]}])
        child = None
        try:
            # Last of the suite, from the miner's wallet: no later case sees its outputs.
            child, _ = self.open("C", port=self.proxy.port)
            self.command(child, "set print-ring-members 1")
            # The word rules read the backlog before planning: the stand-in answers only
            # ring requests made after the backlog read that follows the planner's rings.
            self.proxy.divert("/get_outs.bin", other.port, 1000, once="get_txpool_backlog")
            start = len(self.proxy.calls)
            question = self.question_of(child, "transfer %s 0.4" % self.addr["B"])
            child.sendline("y")
            done = clean(self.until_prompt(child))
            self.proxy.divert(None, None, 0)
            m = re.search(r"Transaction successfully submitted, transaction <([0-9a-f]{64})>", done)
            self.assertIsNotNone(m, done)
            prefix, _ = read_blob(blob_of(self.node, m.group(1)))
            self.assertIn("\nTransaction 1/1: txid=<%s>" % m.group(1), question)
            self.check_ring_display(question, prefix)

            calls = self.proxy.calls[start:]
            sent = calls.index(("/sendrawtransaction", None))
            backlog = max(i for i, c in enumerate(calls[:sent]) if c == ("/json_rpc", "get_txpool_backlog"))
            # The estimate itself may read the block weight limit once more; nothing else.
            between = [c for c in calls[backlog + 1:sent] if c != ("/json_rpc", "get_info")]
            self.assertEqual(between, [], calls)
            self.assertLessEqual(len(calls[backlog + 1:sent]), 1, calls)
            self.mine_and_refresh(child)
            self.close(child)
            child = None
        finally:
            self.proxy.divert(None, None, 0)
            other.stop()
            if child is not None:
                child.stop()


if __name__ == "__main__":
    WALLET, NODE, STANDIN = sys.argv[1], sys.argv[2], sys.argv[3]
    del sys.argv[1:4]
    unittest.main(verbosity=2)
