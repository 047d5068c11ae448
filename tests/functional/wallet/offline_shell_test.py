#!/usr/bin/python3
"""Offline signing through the real tavrel-wallet-cli under a pseudo-terminal, on one test
node: W is a view-only wallet made from C's address and view key and talks to the node; C
holds the spend key, runs "--offline" in its own folder and never sees the node. The set
files cross only by copying. Their contents are read by the independent reader
(tx_set_files.py; only the cipher key comes from the program), amounts and blobs by the
node. A copy of C that refreshed once, W itself and a Ledger wallet on the simulator are
refused. Last, a full wallet of C's account exports its signed key images and W imports
them: the totals it prints are those of the node's store.

usage: offline_shell_test.py <wallet binary> <test node binary> <wallet binary with the
       Ledger simulator> <set cipher key helper>
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, ".."))
from framework import console, wallet_process  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "..", "wallet"))
import outputs_file_model  # noqa: E402
import transfer_shell_test as ts  # noqa: E402
import tx_set_files as sets  # noqa: E402
from transfer_shell_test import PROMPT, atomic, blob_of, clean, error_lines, pool_size  # noqa: E402

WALLET = None
NODE = None
LEDGER_WALLET = None
CIPHER_KEY_HELPER = None
COIN = ts.COIN
QUESTION = "  (Y/Yes/N/No): "
# Fixed Ledger keys (reduced scalars).
LEDGER_SPEND = "0b" + "11" * 30 + "05"
LEDGER_VIEW = "0c" + "22" * 30 + "06"


def money(amount):
    return "%d.%08d" % divmod(amount, COIN)


def digest(*paths):
    out = []
    for p in paths:
        with open(p, "rb") as f:
            out.append(hashlib.sha256(f.read()).hexdigest())
    return out


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


class offline_shell(unittest.TestCase):
    until_prompt = ts.transfer_shell.until_prompt
    command = ts.transfer_shell.command
    close = ts.transfer_shell.close
    balance = ts.transfer_shell.balance

    @classmethod
    def setUpClass(cls):
        wallet_process.start_node_folder(cls, NODE, ts.PASSWORD)
        for name in ("W", "C", "C2", "B", "M", "L"):
            os.makedirs(os.path.join(cls.dir, name))
        cls.pw = os.path.join(cls.dir, "pw")
        cls.addr = {}
        # C never meets the node; B and M take their start height from it. C comes first and
        # alone (it makes the shared ring database); B, M and C's view key side by side.
        def made(name, *where):
            return ([WALLET] + cls.args(cls, name, "--generate-new-wallet", cls.path(cls, name), "--mnemonic-language",
                                        "English", *ts.SMALL_TABLE, *where, "version"), os.path.join(cls.dir, name))
        outs = wallet_process.side_by_side([made("C", "--offline")], cls.env(cls))
        outs += wallet_process.side_by_side([made("B"), made("M"), cls.key_run(cls, "viewkey")], cls.env(cls))
        outs += wallet_process.side_by_side([cls.key_run(cls, "spendkey")], cls.env(cls))
        for name, out in zip(("C", "B", "M"), outs):
            cls.addr[name] = wallet_process.address_made(out)
        cls.view_secret, cls.spend_secret = [bytes.fromhex(re.search(r"secret: ([0-9a-f]{64})", clean(out)).group(1))
                                             for out in outs[3:]]
        cls.cipher_key = bytes.fromhex(subprocess.run([CIPHER_KEY_HELPER, cls.view_secret.hex()], check=True,
                                                      stdout=subprocess.PIPE, timeout=60).stdout.decode().strip())

        # W from C's address and view key, by the program's own path.
        child = console.console(WALLET, cls.args(cls, "W", "--generate-from-view-key", cls.path(cls, "W"),
                                                 "--restore-height", "0", *ts.SMALL_TABLE),
                                env=cls.env(cls), cwd=os.path.join(cls.dir, "W"), echo=False)
        child.expect_exact("Standard address: ")
        child.sendline(cls.addr["C"])
        child.expect_exact("Secret view key: ")
        child.sendline(cls.view_secret.hex())
        cls.until_prompt(cls, child)
        cls.close(cls, child)

        # C gets one coinbase output; the miner's blocks unlock it and fill the rings.
        cls.node.mine(1, cls.addr["C"])
        cls.node.mine(100, cls.addr["M"])
        cls.state = {}

    @classmethod
    def tearDownClass(cls):
        wallet_process.stop_node_folder(cls)

    # ------------------------------------------------------------------ helpers

    def path(self, name):
        return os.path.join(self.dir, name, name)

    def args(self, name, *extra):
        # The log level is named: without it the log file keeps the start-up lines only.
        return ["--log-file=" + os.path.join(self.dir, name, "log"), "--log-level", "0", "--password-file", self.pw,
                "--daemon-address", "127.0.0.1:%d" % self.node.port,
                "--shared-ringdb-dir", os.path.join(self.dir, "ringdb")] + list(extra)

    def env(self):
        return wallet_process.shell_env(self.dir)

    def open(self, name, *extra, wallet_file=None):
        child = console.console(WALLET, self.args(name, "--wallet-file", wallet_file or self.path(name), *extra),
                                env=self.env(), cwd=os.path.join(self.dir, name), echo=False)
        self.until_prompt(child)
        return child

    def key_run(self, command):
        """C's secret key command, run offline, as a side_by_side entry."""
        return ([WALLET] + self.args(self, "C", "--wallet-file", self.path(self, "C"), "--offline", command),
                os.path.join(self.dir, "C"))

    def file(self, name, set_file):
        return os.path.join(self.dir, name, set_file)

    def log_size(self, name):
        p = os.path.join(self.dir, name, "log")
        return os.path.getsize(p) if os.path.exists(p) else 0

    def log_since(self, name, start):
        with open(os.path.join(self.dir, name, "log"), "rb") as f:
            f.seek(start)
            return f.read().decode(errors="replace")

    def question(self, child, line, password=True):
        """The set summary a command asks; the answer is left to the caller."""
        child.sendline(line)
        if password:
            child.expect_exact("Wallet password: ")
            child.sendline(ts.PASSWORD)
        child.expect_exact("Is this okay?" + QUESTION)
        text = clean(child.before)
        return text[text.index("Loaded "):] + "Is this okay?"

    def opened(self, path, signed=False):
        """A set file as the reader sees it: file version 5, a valid signature, then the body
        of its kind (version 0 signed, 2 unsigned)."""
        magic, parse, body_version = ((sets.SIGNED_MAGIC, sets.parse_signed_body, 0) if signed
                                      else (sets.UNSIGNED_MAGIC, sets.parse_unsigned_body, 2))
        version, ok, body = sets.open_set(path, magic, self.cipher_key, self.view_secret)
        self.assertEqual((version, ok), (5, True))
        parsed = parse(body)
        self.assertEqual(parsed["version"], body_version)
        return parsed

    def expected_question(self, records, extra):
        """The summary worked out from the reader's records of a set paying B with change
        back to the account."""
        inputs = sum(s["amount"] for c in records for s in c["sources"])
        paid = sum(d["amount"] for c in records for d in c["splitted"])
        change = sum(c["change"]["amount"] for c in records)
        # The change is paid back whole to its address, which then drops out: the rest is B's.
        to_b = paid - change
        ring = min(len(s["ring"]) for c in records for s in c["sources"])
        return ("Loaded %d transactions, for %s, fee %s, sending %s to %s, %s change to %s, with min ring size %d, "
                "dummy encrypted payment ID. %sIs this okay?" % (len(records), money(inputs), money(inputs - paid),
                                                                money(to_b), self.addr["B"], money(change),
                                                                self.addr["C"], ring, extra))

    def balances_once_mined(self, w, b):
        """W's and B's balances after one more block."""
        self.node.mine(1, self.addr["M"])
        out = []
        for child in (w, b):
            self.command(child, "refresh")
            out.append(self.balance(self.command(child, "balance"))[0])
        return out

    def owned_outputs(self, tx):
        """{output key: key image} of the account's outputs of a transaction, worked out here."""
        extra = tx["extra"]
        self.assertEqual(extra[0], 1)
        tx_pub = extra[1:33]
        mine = {}
        for i, out in enumerate(tx["vout"]):
            try:
                image = sets.key_image_of({"subaddr": (0, 0), "tx_pub": tx_pub, "index": i, "key": out["key"]},
                                          self.view_secret, self.spend_secret)
            except sets.Malformed:
                continue
            mine[bytes(out["key"])] = image
        return mine

    def check_unsigned(self, path, w_outputs):
        u = self.opened(path)
        self.assertEqual(len(u["records"]), 1)
        record = u["records"][0]
        for s in record["sources"]:
            self.assertEqual(len(s["ring"]), 16)
            offsets = [m[0] for m in s["ring"]]
            self.assertEqual(offsets, sorted(set(offsets)))
        # Split destinations: B's payment and the change back.
        self.assertEqual(len(record["splitted"]), 2)
        self.assertGreater(record["change"]["amount"], 0)
        self.assertIn(record["change"]["amount"], [d["amount"] for d in record["splitted"]])
        self.assertEqual(u["total"], w_outputs)
        self.assertEqual(u["offset"] + len(u["outputs"]), u["total"])
        return u

    def check_signed(self, path, c_outputs):
        s = self.opened(path, signed=True)
        self.assertEqual(len(s["txs"]), 1)
        tx = s["txs"][0]
        self.assertEqual(bytes(tx["tx_key"]), b"\x01" + b"\x00" * 31)
        self.assertEqual(len(s["key_images"]), c_outputs)
        # Exactly the change: our only output of the signed transaction.
        mine = self.owned_outputs(tx["tx"])
        self.assertEqual(len(mine), 1)
        self.assertEqual({bytes(k): bytes(v) for k, v in s["new_outputs"]}, mine)
        return s, sets.hx(sets.tx_blob_reader.tx_id(tx["tx"]))

    # ------------------------------------------------------------------ cases

    def test_1_round_one(self):
        w = self.open("W")
        b = self.open("B")
        w_before, _ = self.balance(self.command(w, "balance"))
        b_before, _ = self.balance(self.command(b, "balance"))
        self.assertGreater(w_before, 0)
        done = clean(self.command(w, "transfer %s 1" % self.addr["B"], ["y"]))
        self.assertIn("Unsigned transaction(s) successfully written to file: unsigned_pellar_tx", done)
        self.assertEqual(pool_size(self.node), 0)
        unsigned = self.file("W", "unsigned_pellar_tx")
        u = self.check_unsigned(unsigned, 1)
        self.assertEqual((u["offset"], len(u["outputs"])), (0, 1))
        shutil.copy(unsigned, self.file("C", "unsigned_pellar_tx"))
        # The reader's key image of the one output C learns from the set.
        listed = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "tx_set_files.py"), "key-images", unsigned,
                                 self.cipher_key.hex(), self.view_secret.hex(), self.spend_secret.hex()],
                                check=True, stdout=subprocess.PIPE, timeout=300).stdout.decode().split("\n")
        expected_images = [line.split()[2] for line in listed if line.startswith("key_image ")]

        c = self.open("C", "--offline")
        asked = self.question(c, "sign_transfer")
        self.assertEqual(asked, self.expected_question(u["records"], "1 outputs to import. "))
        c.sendline("y")
        signed_out = clean(self.until_prompt(c))
        m = re.search(r"Transaction successfully signed to file signed_pellar_tx, txid ([0-9a-f]{64})\n", signed_out)
        self.assertIsNotNone(m, signed_out)
        self.close(c)
        s, txid = self.check_signed(self.file("C", "signed_pellar_tx"), 1)
        self.assertEqual(txid, m.group(1))
        self.assertEqual([sets.hx(k) for k in s["key_images"]], expected_images)

        shutil.copy(self.file("C", "signed_pellar_tx"), self.file("W", "signed_pellar_tx"))
        asked = self.question(w, "submit_transfer", password=False)
        self.assertEqual(asked, self.expected_question([t["construction"] for t in s["txs"]],
                                                       "1 key images to import. "))
        w.sendline("y")
        sent = clean(self.until_prompt(w))
        self.assertIn("Transaction successfully submitted, transaction <%s>\n"
                      "You can check its status by using the `show_transfers` command." % txid, sent)
        self.assertEqual(pool_size(self.node), 1)
        fee = s["txs"][0]["fee"]
        self.assertEqual(blob_of(self.node, txid).hex(), sets.hx(s["txs"][0]["tx"]["blob"]))

        w_after, b_after = self.balances_once_mined(w, b)
        self.assertEqual(w_before - w_after, COIN + fee)
        self.assertEqual(b_after - b_before, COIN)
        # The set carried no transaction key: W shows the dummy payment id as none and
        # keeps no key for the transaction.
        history = clean(self.command(w, "show_transfers out"))
        rows = [l.split() for l in history.split("\n") if txid in l]
        self.assertEqual(len(rows), 1, history)
        self.assertEqual(rows[0][rows[0].index(txid) + 1], "0000000000000000", history)
        self.assertEqual(error_lines(clean(self.command(w, "get_tx_key " + txid))),
                         ["Error: no tx keys found for this txid"])
        self.close(w)
        self.close(b)
        self.state["round_one"] = (read(self.file("W", "unsigned_pellar_tx")), read(self.file("W", "signed_pellar_tx")))

    def test_2_bad_files_change_nothing(self):
        good_unsigned, good_signed = self.state["round_one"]
        for p in (self.file("C", "signed_pellar_tx"), self.file("W", "signed_pellar_tx")):
            if os.path.exists(p):
                os.remove(p)
        c = self.open("C", "--offline")
        w = self.open("W")
        c_files = (self.path("C"), self.path("C") + ".keys")
        w_files = (self.path("W"), self.path("W") + ".keys")

        def flipped(data, magic):
            at = len(magic) + 1 + 8 + 10
            return data[:at] + bytes([data[at] ^ 0x10]) + data[at + 1:]

        def grown(data, magic):
            # One byte more in the body, sealed again under the account's keys.
            source = os.path.join(self.dir, "grown_from")
            write(source, data)
            _, _, body = sets.open_set(source, magic, self.cipher_key, self.view_secret)
            return sets.seal(magic, 5, body + b"\x00", self.cipher_key, self.view_secret)

        def of_another_account(data, magic):
            secret = sets.le(int.from_bytes(os.urandom(32), "little"))
            return sets.seal(magic, 5, b"\x00" * 40, os.urandom(32), secret)

        cases = [
            ("wrong magic", lambda d, m: b"Q" + d[1:], "Bad magic from unsigned tx",
             "Bad magic from signed transaction"),
            ("another account", of_another_account, "Failed to decrypt unsigned tx: Failed to authenticate ciphertext",
             "Failed to decrypt signed transaction: Failed to authenticate ciphertext"),
            ("version 4", lambda d, m: m + b"\x04" + d[len(m) + 1:], "Not loading deprecated format",
             "Not loading deprecated format"),
            ("one byte more", grown, "Failed to parse data from unsigned tx", "Failed to deserialize signed transaction"),
            ("flipped byte", flipped, "Failed to decrypt unsigned tx: Failed to authenticate ciphertext",
             "Failed to decrypt signed transaction: Failed to authenticate ciphertext"),
            ("version 6", lambda d, m: m + b"\x06" + d[len(m) + 1:], "Unsupported version in unsigned tx",
             "Unsupported version in signed transaction"),
            ("magic alone", lambda d, m: m, "Unsupported version in unsigned tx",
             "Unsupported version in signed transaction"),
            ("larger than any set", "sparse", "Failed to load from ", "Failed to load from "),
            ("missing file", None, "does not exist: ", "does not exist: "),
        ]
        c_start, w_start = self.log_size("C"), self.log_size("W")
        for name, mutate, unsigned_line, signed_line in cases:
            with self.subTest(name):
                c_before, w_before = digest(*c_files), digest(*w_files)
                bad_unsigned = self.file("C", "bad_unsigned")
                bad_signed = self.file("W", "signed_pellar_tx")
                if mutate == "sparse":
                    for p in (bad_unsigned, bad_signed):
                        with open(p, "wb") as f:
                            f.truncate(1000000001)
                elif mutate:
                    write(bad_unsigned, mutate(good_unsigned, sets.UNSIGNED_MAGIC))
                    write(bad_signed, mutate(good_signed, sets.SIGNED_MAGIC))
                else:
                    for p in (bad_unsigned, bad_signed):
                        if os.path.exists(p):
                            os.remove(p)
                # A missing set file is named, with where it was looked for, before the failure.
                def missing(p):
                    return ["Error: File not found: " + os.path.realpath(p)] if mutate is None else []
                out = clean(self.command(c, "sign_transfer bad_unsigned"))
                self.assertEqual(error_lines(out), missing(bad_unsigned) + ["Error: Failed to sign transaction"])
                out = clean(self.command(w, "submit_transfer"))
                self.assertEqual(error_lines(out),
                                 missing(bad_signed) + ["Error: Failed to load transaction from file"])
                self.assertNotIn("Is this okay?", out)
                self.assertFalse(os.path.exists(self.file("C", "signed_pellar_tx")))
                self.assertEqual(digest(*c_files), c_before)
                self.assertEqual(digest(*w_files), w_before)
                self.assertEqual(pool_size(self.node), 0)
        self.close(c)
        self.close(w)
        # The logs are complete once the programs have ended: each case's line, in order.
        for name, start, lines in (("C", c_start, [case[2] for case in cases]),
                                   ("W", w_start, [case[3] for case in cases])):
            log = self.log_since(name, start)
            at = 0
            for line in lines:
                found = log.find(line, at)
                self.assertGreaterEqual(found, 0, "%s: %s after %d in:\n%s" % (name, line, at, log[-3000:]))
                at = found + len(line)

    def test_3_declined_and_refused(self):
        good_unsigned, good_signed = self.state["round_one"]
        write(self.file("C", "unsigned_pellar_tx"), good_unsigned)
        write(self.file("W", "signed_pellar_tx"), good_signed)
        c = self.open("C", "--offline")
        w = self.open("W")
        c_files = (self.path("C"), self.path("C") + ".keys")
        c_before = digest(*c_files)
        for child, line, expected in (
                (c, "sign_transfer a b", "Error: usage: sign_transfer [export_raw] [<filename>]"),
                (w, "sign_transfer", "Error: This is a watch only wallet")):
            with self.subTest(line):
                self.assertEqual(error_lines(clean(self.command(child, line))), [expected])
        # "n", then end of input (which also ends the console): nothing written, nothing
        # imported, nothing sent. A declined submission is a cancel, not a load failure;
        # end of input says nothing, as at every spending question.
        for answer, submit_lines in (("n", ["Error: transaction cancelled."]), (None, [])):
            with self.subTest(answer=answer):
                self.question(c, "sign_transfer")
                if answer:
                    c.sendline(answer)
                else:
                    c.sendeof()
                self.assertEqual(error_lines(clean(self.until_prompt(c))), ["Error: Failed to sign transaction"])
                self.assertFalse(os.path.exists(self.file("C", "signed_pellar_tx")))
                self.assertEqual(digest(*c_files), c_before)
                self.question(w, "submit_transfer", password=False)
                if answer:
                    w.sendline(answer)
                else:
                    w.sendeof()
                self.assertEqual(error_lines(clean(self.until_prompt(w))), submit_lines)
                self.assertEqual(pool_size(self.node), 0)
        self.close(w)
        # Given on the command line, both end the program with status 1, as a declined
        # send does, with the same lines.
        def one_shot(words, answers):
            return wallet_process.one_shot(WALLET, self.args("W", "--wallet-file", self.path("W")) + words, answers,
                                           os.path.join(self.dir, "W"), self.env(), timeout=600)
        asked = "Loaded 1 transactions, for "
        wallet_process.check_one_shot_table(self, one_shot, [(["submit_transfer"], "n\n", 1, asked, True),
                                                             (["submit_transfer"], "", 1, asked, False)])
        code, lines = one_shot(["submit_transfer"], "n\n")
        # The answer typed into a pipe ends no line: the error follows the question.
        self.assertEqual(re.findall(r"Error: .*", "\n".join(lines)), ["Error: transaction cancelled."])
        self.assertEqual(pool_size(self.node), 0)
        # "do-not-relay" holds for loaded sets too: the raw file instead of a relay.
        w = self.open("W", "--do-not-relay")
        self.question(w, "submit_transfer", password=False)
        w.sendline("y")
        saved = clean(self.until_prompt(w))
        s = self.opened(self.file("W", "signed_pellar_tx"), signed=True)
        tx = s["txs"][0]["tx"]
        self.assertIn("Transaction successfully saved to raw_pellar_tx, txid <%s>"
                      % sets.hx(sets.tx_blob_reader.tx_id(tx)), saved)
        self.assertEqual(read(self.file("W", "raw_pellar_tx")).decode(), sets.hx(tx["blob"]))
        self.assertEqual(pool_size(self.node), 0)
        self.close(c)
        self.close(w)

        # A copy of C that refreshed from the node once is a hot wallet.
        for suffix in ("", ".keys"):
            shutil.copy(self.path("C") + suffix, self.file("C2", "C" + suffix))
        write(self.file("C2", "unsigned_pellar_tx"), good_unsigned)
        hot = self.open("C2", wallet_file=self.file("C2", "C"))
        self.command(hot, "refresh")
        self.question(hot, "sign_transfer")
        hot.sendline("y")
        self.assertEqual(error_lines(clean(self.until_prompt(hot))),
                         ["Error: Failed to sign transaction: Hot wallets cannot import outputs"])
        self.assertFalse(os.path.exists(self.file("C2", "signed_pellar_tx")))
        self.close(hot)

    def test_4_round_two_spends_the_change(self):
        self.node.mine(10, self.addr["M"])
        w = self.open("W")
        b = self.open("B")
        c = self.open("C", "--offline")
        w_before, _ = self.balance(self.command(w, "balance"))
        b_before, _ = self.balance(self.command(b, "balance"))
        for child in (w, c):
            self.command(child, "set export-format ascii")
        half = COIN // 2
        done = clean(self.command(w, "transfer %s 0.5" % self.addr["B"], ["y"]))
        self.assertIn("Unsigned transaction(s) successfully written to file: unsigned_pellar_tx", done)
        unsigned = self.file("W", "unsigned_pellar_tx")
        self.assertTrue(read(unsigned).startswith(b"-----BEGIN "), read(unsigned)[:40])
        u = self.check_unsigned(unsigned, 2)
        shutil.copy(unsigned, self.file("C", "unsigned_pellar_tx"))
        extra = "%d outputs to import. " % len(u["outputs"]) if u["outputs"] else ""
        asked = self.question(c, "sign_transfer export_raw")
        self.assertEqual(asked, self.expected_question(u["records"], extra))
        c.sendline("y")
        out = clean(self.until_prompt(c))
        m = re.search(r"Transaction successfully signed to file signed_pellar_tx, txid ([0-9a-f]{64})\n"
                      r"Transaction raw hex data exported to signed_pellar_tx_raw\n", out)
        self.assertIsNotNone(m, out)
        signed = self.file("C", "signed_pellar_tx")
        self.assertTrue(read(signed).startswith(b"-----BEGIN "))
        # C knows its first output and whatever this set brought.
        s, txid = self.check_signed(signed, u["total"] if u["outputs"] else 1)
        self.assertEqual(txid, m.group(1))
        # The raw file goes through the same writer: armoured too.
        armoured = read(self.file("C", "signed_pellar_tx_raw"))
        self.assertTrue(armoured.startswith(b"-----BEGIN "))
        raw = sets.strip_armour(armoured).decode()
        self.assertRegex(raw, r"^[0-9a-f]+$")
        self.close(c)

        shutil.copy(signed, self.file("W", "signed_pellar_tx"))
        self.question(w, "submit_transfer", password=False)
        w.sendline("y")
        sent = clean(self.until_prompt(w))
        self.assertIn("Transaction successfully submitted, transaction <%s>" % txid, sent)
        self.assertEqual(blob_of(self.node, txid).hex(), raw)
        fee = s["txs"][0]["fee"]
        change = s["txs"][0]["change"]["amount"]
        w_after, b_after = self.balances_once_mined(w, b)
        self.assertEqual(w_before - w_after, half + fee)
        # Only the new change is left: the first change was seen spent.
        self.assertEqual(w_after, change)
        self.assertEqual(b_after - b_before, half)
        self.close(w)
        self.close(b)

    def test_6_key_images_from_a_full_wallet(self):
        # F: C's account restored from its spend key, scanning the node like W.
        os.makedirs(os.path.join(self.dir, "F"), exist_ok=True)
        child = console.console(WALLET, self.args("F", "--generate-from-spend-key", self.path("F"),
                                                  "--restore-height", "0", "--mnemonic-language", "English",
                                                  *ts.SMALL_TABLE),
                                env=self.env(), cwd=os.path.join(self.dir, "F"), echo=False)
        child.expect_exact("Secret spend key: ")
        child.sendline(self.spend_secret.hex())
        self.until_prompt(child)
        self.command(child, "refresh")
        rows = [l.split() for l in clean(self.command(child, "incoming_transfers verbose")).split("\n")
                if re.match(r"^\s*[0-9]+\.[0-9]{8}\s+[TF]\s", l)]
        self.assertGreater(len(rows), 1)
        done = clean(self.command(child, "export_key_images all key_images"))
        self.assertIn("Signed key images exported to key_images", done)
        self.close(child)
        exported = self.file("F", "key_images")
        self.assertEqual(os.stat(exported).st_mode & 0o777, 0o600)

        # What the node's store says of each key image, by the independent model.
        images = [r[-1].strip("<>") for r in rows]
        model = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "..", "..", "wallet", "exchange_file_model.py"),
                                "spent", os.path.join(self.dir, "node", "fake", "lmdb")] + images,
                               stdout=subprocess.PIPE, check=True, timeout=120).stdout.decode().split("\n")
        spent_images = {l.split()[1] for l in model if l.startswith("spent ")}
        amounts = [int(r[0].replace(".", "")) for r in rows]
        spent = sum(a for a, k in zip(amounts, images) if k in spent_images)
        unspent = sum(amounts) - spent
        self.assertGreater(spent, 0)

        shutil.copy(exported, self.file("W", "key_images"))
        w = self.open("W")
        self.command(w, "refresh")
        height = int(re.search(r"([0-9]+)", clean(self.command(w, "bc_height"))).group(1))
        out = clean(self.command(w, "import_key_images key_images"))
        m = re.search(r"Signed key images imported to height ([0-9]+), ([0-9.]+) spent, ([0-9.]+) unspent\n", out)
        self.assertIsNotNone(m, out)
        self.assertLess(int(m.group(1)), height)
        self.assertEqual((m.group(2), m.group(3)), (money(spent), money(unspent)))
        # A view-only wallet cannot export them.
        self.assertEqual(error_lines(clean(self.command(w, "export_key_images again"))),
                         ["Error: wallet is watch-only and cannot export key images"])
        self.close(w)

    def test_7_outputs_carried_to_a_fresh_signer(self):
        """W exports every output; A, a fresh offline wallet of C's spend key that never met the
        node, imports them at W's positions. Its key images are the model's, and those of the
        outputs W saw spent are the ones the node's blobs of W's transactions carry."""
        w = self.open("W")
        exported = clean(self.command(w, "export_outputs all outputs_all"))
        self.assertIn("Outputs exported to outputs_all\n", exported)
        history = clean(self.command(w, "show_transfers out"))
        txids = sorted(set(re.findall(r"\b([0-9a-f]{64})\b", history)))
        self.close(w)
        self.assertGreaterEqual(len(txids), 2, history)
        spent_on_chain = set()
        for txid in txids:
            prefix = ts.read_blob(blob_of(self.node, txid))[0]
            spent_on_chain |= {vin[3].hex() for vin in prefix["vin"]}

        source = self.file("W", "outputs_all")
        model = outputs_file_model.parse_payload(
            outputs_file_model.open_file(read(source), self.cipher_key, self.view_secret)["payload"])
        images = [outputs_file_model.key_image(e, self.view_secret, self.spend_secret).hex()
                  for e in model["records"]]
        self.assertEqual((model["offset"], len(images)), (0, model["total"]))

        os.makedirs(os.path.join(self.dir, "A"), exist_ok=True)
        shutil.copy(source, self.file("A", "outputs_all"))
        child = console.console(WALLET, self.args("A", "--generate-from-spend-key", self.path("A"), "--offline",
                                                  "--restore-height", "0", "--mnemonic-language", "English",
                                                  *ts.SMALL_TABLE),
                                env=self.env(), cwd=os.path.join(self.dir, "A"), echo=False)
        child.expect_exact("Secret spend key: ")
        child.sendline(self.spend_secret.hex())
        self.until_prompt(child)
        imported = clean(self.command(child, "import_outputs outputs_all"))
        self.assertIn("%d outputs imported\n" % len(images), imported)
        rows = []
        for line in clean(self.command(child, "incoming_transfers verbose")).split("\n"):
            words = line.split()
            if len(words) == 9 and re.fullmatch(r"[0-9]+\.[0-9]{8}", words[0]):
                rows.append((words[1], words[8].strip("<>")))
        self.assertEqual([r[1] for r in rows], images)
        self.assertEqual({r[1] for r in rows if r[0] == "T"}, spent_on_chain)
        self.assertEqual(error_lines(clean(self.command(child, "import_outputs missing"))),
                         ["Error: failed to read file missing"])
        self.close(child)

        # The copy of C that refreshed once is a hot wallet.
        shutil.copy(source, self.file("C2", "outputs_all"))
        hot = self.open("C2", wallet_file=self.file("C2", "C"))
        self.assertEqual(error_lines(clean(self.command(hot, "import_outputs outputs_all"))),
                         ["Error: Failed to import outputs outputs_all: Failed to import outputs: "
                          "Hot wallets cannot import outputs"])
        self.close(hot)

    def test_8_a_watch_only_sweep_goes_through_the_signer(self):
        """sweep_all on W writes the unsigned set as transfer does; C signs it and W submits it:
        everything W had reaches B less the fee, with no change."""
        self.node.mine(10, self.addr["M"])
        w = self.open("W")
        b = self.open("B")
        w_before, _ = self.balance(self.command(w, "balance"))
        b_before, _ = self.balance(self.command(b, "balance"))
        self.assertGreater(w_before, 0)
        unsigned = self.file("W", "unsigned_pellar_tx")
        if os.path.exists(unsigned):
            os.remove(unsigned)
        done = clean(self.command(w, "sweep_all %s" % self.addr["B"], ["y"]))
        self.assertIn("Unsigned transaction(s) successfully written to file: unsigned_pellar_tx", done)
        self.assertEqual(pool_size(self.node), 0)
        u = self.opened(unsigned)
        self.assertEqual(sum(s["amount"] for r in u["records"] for s in r["sources"]), w_before)
        self.assertEqual([r["change"]["amount"] for r in u["records"]], [0] * len(u["records"]))
        shutil.copy(unsigned, self.file("C", "unsigned_pellar_tx"))
        c = self.open("C", "--offline")
        self.question(c, "sign_transfer")
        c.sendline("y")
        signed_out = clean(self.until_prompt(c))
        self.assertIn("Transaction successfully signed to file signed_pellar_tx", signed_out)
        self.close(c)
        signed = self.opened(self.file("C", "signed_pellar_tx"), signed=True)
        fee = sum(t["fee"] for t in signed["txs"])
        shutil.copy(self.file("C", "signed_pellar_tx"), self.file("W", "signed_pellar_tx"))
        self.question(w, "submit_transfer", password=False)
        w.sendline("y")
        self.assertIn("Transaction successfully submitted", clean(self.until_prompt(w)))
        w_after, b_after = self.balances_once_mined(w, b)
        self.assertEqual(w_after, 0)
        self.assertEqual(b_after - b_before, w_before - fee)
        self.close(w)
        self.close(b)

    def test_9_a_spend_seen_only_through_key_images_is_listed(self):
        """F, the full wallet of C's account, sweeps a new output to B: nothing comes back, so
        W learns of the spend only from F's key images. W's history then lists it, under the
        unknown transaction id, at the height W had reached, for the whole amount."""
        self.node.mine(1, self.addr["C"])
        self.node.mine(100, self.addr["M"])
        f = self.open("F")
        self.command(f, "refresh")
        swept, _ = self.balance(self.command(f, "balance"))
        self.assertGreater(swept, 0)
        done = clean(self.command(f, "sweep_all %s" % self.addr["B"], ["y"]))
        self.assertIn("Transaction successfully submitted", done)
        self.node.mine(1, self.addr["M"])
        self.command(f, "refresh")
        self.assertIn("Signed key images exported to key_images_9",
                      clean(self.command(f, "export_key_images all key_images_9")))
        self.close(f)

        w = self.open("W")
        self.command(w, "refresh")
        self.assertEqual(self.balance(self.command(w, "balance"))[0], swept)
        height = int(re.search(r"([0-9]+)", clean(self.command(w, "bc_height"))).group(1))
        shutil.copy(self.file("F", "key_images_9"), self.file("W", "key_images_9"))
        out = clean(self.command(w, "import_key_images key_images_9"))
        self.assertRegex(out, r"Signed key images imported to height [0-9]+, [0-9.]+ spent, 0\.00000000 unspent\n")
        self.assertEqual(self.balance(self.command(w, "balance"))[0], 0)
        history = clean(self.command(w, "show_transfers out"))
        rows = [l.split() for l in history.split("\n") if "0" * 64 in l]
        self.assertEqual(len(rows), 1, history)
        self.assertEqual((int(rows[0][0]), rows[0][1]), (height - 1, "out"), history)
        self.assertIn(money(swept), rows[0], history)
        # Imported again, the spend is not counted twice.
        self.command(w, "import_key_images key_images_9")
        again = clean(self.command(w, "show_transfers out"))
        self.assertEqual([l.split() for l in again.split("\n") if "0" * 64 in l], rows)
        self.close(w)

    def test_9b_sweeps_relayed_elsewhere_get_their_own_rows(self):
        """Two change-less sweeps of W, signed by C, reach the node by another route before W
        submits their sets: W's scan passed their blocks without their key images, so each
        stays a pending entry. Found spent (by import_key_images, or by rescan_spent in a twin
        of W), each becomes one row under its own id at the height of its block, as the node
        says; importing and rescanning again adds nothing."""
        w = self.open("W")
        sent = []
        earlier = [r for r in re.findall(r"^ *(\S+) +out .* (0{64}) ", clean(self.command(w, "show_transfers out")),
                                         re.M)]
        earlier = [(int(h), t) for h, t in earlier]
        # C learns every output W has seen, the one an earlier case swept elsewhere too.
        self.assertIn("Outputs exported to outs_9b", clean(self.command(w, "export_outputs all outs_9b")))
        shutil.copy(self.file("W", "outs_9b"), self.file("C", "outs_9b"))
        c = self.open("C", "--offline")
        self.assertIn("outputs imported", clean(self.command(c, "import_outputs outs_9b")))
        self.close(c)
        for _ in range(2):
            self.node.mine(1, self.addr["C"])
            self.node.mine(100, self.addr["M"])
            self.command(w, "refresh")
            unsigned = self.file("W", "unsigned_pellar_tx")
            if os.path.exists(unsigned):
                os.remove(unsigned)
            self.assertIn("Unsigned transaction(s) successfully written to file",
                          clean(self.command(w, "sweep_all %s" % self.addr["B"], ["y"])))
            self.assertEqual([r["change"]["amount"] for r in self.opened(unsigned)["records"]], [0])
            shutil.copy(unsigned, self.file("C", "unsigned_pellar_tx"))
            c = self.open("C", "--offline")
            self.question(c, "sign_transfer export_raw")
            c.sendline("y")
            signed_out = clean(self.until_prompt(c))
            m = re.search(r"signed to file signed_pellar_tx, txid ([0-9a-f]{64})\n", signed_out)
            self.assertIsNotNone(m, signed_out)
            txid = m.group(1)
            self.close(c)
            # C writes its files armoured since an earlier case.
            reply = self.node.send(sets.strip_armour(read(self.file("C", "signed_pellar_tx_raw"))).decode().strip())
            self.assertEqual(reply["status"], "OK", reply)
            self.node.mine(1, self.addr["M"])
            self.command(w, "refresh")
            shutil.copy(self.file("C", "signed_pellar_tx"), self.file("W", "signed_pellar_tx"))
            self.question(w, "submit_transfer", password=False)
            w.sendline("y")
            self.assertIn("Transaction successfully submitted, transaction <%s>" % txid, clean(self.until_prompt(w)))
            mined = self.node.json("/gettransactions", {"txs_hashes": [txid], "decode_as_json": False})["txs"][0]
            self.assertFalse(mined["in_pool"], mined)
            sent.append((mined["block_height"], txid))
        self.close(w)
        self.assertEqual(len({t for _, t in sent}), 2)
        # The twin: W's files as they are now.
        for suffix in ("", ".keys"):
            shutil.copy(self.path("W") + suffix, self.file("W", "twin" + suffix))

        f = self.open("F")
        self.command(f, "refresh")
        self.assertIn("Signed key images exported to key_images_9b",
                      clean(self.command(f, "export_key_images all key_images_9b")))
        self.close(f)
        shutil.copy(self.file("F", "key_images_9b"), self.file("W", "key_images_9b"))

        def rows_of(child):
            """(height, txid) of the outgoing rows of the sent sweeps and of the unknown id
            (an earlier case left one), and the whole list."""
            history = clean(self.command(child, "show_transfers"))
            found = []
            for line in history.split("\n"):
                words = line.split()
                ids = [x for x in words if re.fullmatch(r"[0-9a-f]{64}", x)]
                if ids and (ids[0] in {t for _, t in sent} or ids[0] == "0" * 64):
                    found.append((int(words[0]) if words[0].isdigit() else words[0], ids[0]))
            return sorted(found, key=str), history

        w = self.open("W")
        self.command(w, "import_key_images key_images_9b")
        rows, history = rows_of(w)
        self.assertEqual(rows, sorted(sent + earlier, key=str), history)
        self.command(w, "rescan_spent")
        self.command(w, "import_key_images key_images_9b")
        self.assertEqual(rows_of(w)[0], rows)
        self.assertEqual(self.balance(self.command(w, "balance"))[0], 0)
        self.close(w)

        twin = self.open("W", wallet_file=self.file("W", "twin"))
        self.command(twin, "rescan_spent")
        rows, history = rows_of(twin)
        self.assertEqual(rows, sorted(sent + earlier, key=str), history)
        self.command(twin, "import_key_images key_images_9b")
        self.assertEqual(rows_of(twin)[0], rows)
        self.close(twin)

    def test_5_ledger_wallet_refused_without_a_device_command(self):
        device_log = os.path.join(self.dir, "L", "device.log")
        env = self.env()
        env.update({"TAVREL_LEDGER_SIMULATOR": "1", "TAVREL_LEDGER_SIM_SPEND_KEY": LEDGER_SPEND,
                    "TAVREL_LEDGER_SIM_VIEW_KEY": LEDGER_VIEW, "TAVREL_LEDGER_SIM_LOG": device_log,
                    "TAVREL_LEDGER_SIM_UNPLUG_FILE": os.path.join(self.dir, "L", "unplugged")})
        child = console.console(LEDGER_WALLET, self.args("L", "--generate-from-device=" + self.path("L"), "--offline",
                                                         "--restore-height=0"),
                                env=env, cwd=os.path.join(self.dir, "L"), echo=False)
        self.until_prompt(child)
        self.assertTrue(os.path.getsize(device_log) > 0)
        write(device_log, b"")
        for line in ("sign_transfer", "submit_transfer"):
            with self.subTest(line):
                self.assertEqual(error_lines(clean(self.command(child, line))),
                                 ["Error: command not supported by HW wallet"])
        self.assertEqual(read(device_log), b"")
        self.close(child)


if __name__ == "__main__":
    WALLET, NODE, LEDGER_WALLET, CIPHER_KEY_HELPER = sys.argv[1:5]
    del sys.argv[1:5]
    unittest.main(verbosity=2)
