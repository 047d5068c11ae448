#!/usr/bin/python3
"""The multisig console commands through the real tavrel-wallet-cli under a
pseudo-terminal, on one test node per run; every signer is its own process with its own
folder and files, and texts cross between them only as typed words or copied files.

  two_of_three    the refusals of every command in order, a 2/3 group built by the
                  set-up rounds (its address is the independent model's from the keys the
                  wallets showed before), sync info by files (an untrusted daemon's import
                  reports failure), an under-signed submit, signing by the second signer,
                  submission and the raw export holding the node's blob
  three_of_three  a 3/3 group: the second signature asks for one more, the third completes
                  the set; the raw export is killed before each of its file steps and leaves
                  no file or the whole one
  auto_config     a 2/3 group whose signer list comes from auto-config (its refusals, the
                  risk warning, equal checksums), set up, synced (an untrusted daemon's
                  import leaves its messages waiting) and spending through "mms next", each
                  wallet with its own login at the Bitmessage stand-in

usage: multisig_shell_test.py <wallet binary> <test node binary> <fsync fault shim> <mode>
"""
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, ".."))
from framework import console, node as node_process, wallet_process  # noqa: E402
from framework.console import END, PROMPT  # noqa: E402
from tx_proof_check import base58_decode  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "bitmessage_standin"))
from bitmessage_standin import chan_address  # noqa: E402

WALLET = None
NODE = None
SHIM = None
MODEL = os.path.join(HERE, "..", "..", "multisig", "multisig_model.py")
MMS_MODEL = os.path.join(HERE, "..", "..", "wallet", "mms_model.py")
BITMESSAGE = os.path.join(HERE, "..", "..", "..", "tools", "bitmessage_standin", "bitmessage_standin.py")
PASSWORD = "multisig-pass-1"
ANSI = re.compile(r"\x1b\[[0-9;]*m")
# The header line of "mms list".
LISTING_HEADER = "Message State"
SMALL_TABLE = ("--subaddress-lookahead", "1:1")
COIN = 100000000
# Coinbases unlock after 60 blocks; 20 more give rings of 16 enough unlocked members.
UNLOCK_BLOCKS = 80
DISABLED = [
    "Error: Multisig is disabled.",
    "Error: Multisig is an experimental feature and may have bugs. Things that could go wrong include: funds sent "
    "to a multisig wallet can't be spent at all, can only be spent with the participation of a malicious group "
    "member, or can be stolen by a malicious group member.",
    "Error: You can enable it with:",
    "Error:   set enable-multisig-experimental 1",
]
FIRST_ROUND = re.compile(r"MultisigxV2R1[0-9A-Za-z]+")
TOKEN = re.compile(r"mms[0-9a-f]{10}")
LATER_ROUND = re.compile(r"MultisigxV2Rn[0-9A-Za-z]+")
FORCE = "force-update-use-with-caution"
UNTRUSTED_LINE = "Untrusted daemon, spent status may be incorrect. Use a trusted daemon and run \"rescan_spent\""


def clean(text):
    return ANSI.sub("", text).replace("\r\n", "\n")


def lines(text):
    return [line for line in clean(text).strip("\n").split("\n") if line]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def model_group(threshold, keys):
    """The model's common view key and group spend key from each wallet's (spend, view)."""
    words = [str(threshold)] + [k for pair in keys for k in pair]
    out = subprocess.run(["/usr/bin/python3", MODEL, "group"] + words, check=True, stdout=subprocess.PIPE,
                         timeout=300).stdout.decode().split("\n")
    return out[1], out[2]


def message_content(text):
    """What the others use of a later-round message: its round, its signer and its keys as
    a set (the signature nonce is fresh in every text). Payload: the round and the key count
    (one-byte varints here), the keys, the signing key, the signature."""
    payload = base58_decode(text[len("MultisigxV2Rn"):])
    count = payload[1]
    keys = sorted(payload[2 + 32 * i:34 + 32 * i] for i in range(count))
    return payload[0], keys, payload[2 + 32 * count:34 + 32 * count]


def address_keys(address):
    """Spend and view public keys of a standard address text (after its one-byte-or-more tag)."""
    raw = base58_decode(address)
    body = raw[:-4]
    return body[-64:-32].hex(), body[-32:].hex()


class shell:
    """One wallet process in its own folder."""

    def __init__(self, suite, name, *extra, wallet_file=None):
        self.suite, self.name, self.extra, self.wallet_file = suite, name, extra, wallet_file
        self.child = console.console(WALLET, suite.args(name, "--wallet-file", wallet_file or suite.path(name), *extra),
                                     env=suite.env(), cwd=suite.folder(name), echo=False)
        self.opened = clean(self.until_prompt())

    def reopened(self):
        """The same wallet closed and started again with the same options."""
        self.close()
        return shell(self.suite, self.name, *self.extra, wallet_file=self.wallet_file)

    def until_prompt(self, answers=None, password=PASSWORD):
        text = ""
        patterns = [PROMPT, r"Wallet password: |[Pp]assword[^:\n]*: ", r"Do you want to do it now\? \(Y/Yes/N/No\): ",
                    r"\(Y/Yes/N/No\): "]
        answers = list(answers or [])
        while True:
            i = self.child.expect(patterns, timeout=600)
            text += self.child.before.replace("\r\n", "\n") + (self.child.after + "\n" if i == 3 else "")
            if i == 0:
                return text
            if i == 2:
                self.child.sendline("n")
            elif i == 3:
                self.child.sendline(answers.pop(0))
            else:
                self.child.sendline(password)

    def run(self, line, answers=None, password=PASSWORD):
        self.child.sendline(line)
        return clean(self.until_prompt(answers, password))

    def run_unasked(self, line):
        """Output of a command that must end without asking anything."""
        self.child.sendline(line)
        i = self.child.expect([PROMPT, r"[Pp]assword[^:\n]*: |passphrase[^:\n]*: "], timeout=600)
        out = clean(self.child.before)
        if i != 0:
            self.child.sendline(PASSWORD)
            self.until_prompt()
        return i, out

    def run_for(self, line, needle):
        """Output of a command that prints needle, from the line holding it. A refresh notice
        can reprint the prompt before the command's own output comes, or leave a prompt behind
        it for the next command, so this reads prompt after prompt until the needle shows."""
        self.child.sendline(line)
        text = ""
        # Prompts that keep coming without it must not hold the suite: one ceiling for all.
        with self.child.within(console.SHOW_WAIT, repr(needle)):
            while needle not in text:
                text += clean(self.until_prompt())
        return text[text.rfind("\n", 0, text.index(needle)) + 1:]

    def secret_view_key(self):
        """The "viewkey" secret. A refresh notice can reprint the prompt before the answer
        comes, so this waits for the key itself, then for the prompt after it."""
        self.child.sendline("viewkey")
        while self.child.expect([r"secret: ([0-9a-f]{64})", r"Wallet password: |[Pp]assword[^:\n]*: "],
                                timeout=600) == 1:
            self.child.sendline(PASSWORD)
        key = self.child.match.group(1)
        self.until_prompt()
        return key

    def close(self):
        self.child.exit(300)


class multisig_suite(unittest.TestCase):
    NAMES = ()
    THRESHOLD = 0

    @classmethod
    def setUpClass(cls):
        wallet_process.start_node_folder(cls, NODE, PASSWORD)
        cls.addr = {}
        names = cls.NAMES + ("D", "M")
        for name in names:
            os.makedirs(cls.folder(cls, name))
        # The first wallet makes the shared ring database alone; the others start side by side.
        made = cls.side_by_side(cls, names[:1]) + cls.side_by_side(cls, names[1:])
        for name, out in zip(names, made):
            cls.addr[name] = wallet_process.address_made(out)
        cls.keys = cls.secrets(cls, cls.NAMES)
        cls.state = {}

    @classmethod
    def tearDownClass(cls):
        wallet_process.stop_node_folder(cls)

    def folder(self, name):
        return os.path.join(self.dir, name)

    def path(self, name):
        return os.path.join(self.dir, name, name)

    def args(self, name, *extra):
        return ["--log-file=" + os.path.join(self.dir, name, "log"), "--log-level", "4", "--password-file",
                os.path.join(self.dir, "pw"), "--daemon-address", "127.0.0.1:%d" % self.node.port,
                "--shared-ringdb-dir", os.path.join(self.dir, "ringdb")] + list(extra)

    def env(self):
        return wallet_process.shell_env(self.dir)

    def side_by_side(self, names, command=None):
        """Output of one wallet process per name, all running at once: a new wallet made
        and its version shown, or the command run on the wallet's files offline."""
        runs = []
        for name in names:
            if command is None:
                extra = ("--generate-new-wallet", self.path(self, name), "--mnemonic-language", "English",
                         *SMALL_TABLE, "version")
            else:
                extra = ("--wallet-file", self.path(self, name), "--offline", command)
            runs.append(([WALLET] + self.args(self, name, *extra), self.folder(self, name)))
        return [clean(out) for out in wallet_process.side_by_side(runs, self.env(self))]

    def secrets(self, names):
        """Each wallet's spend and view secret keys as its own commands show them."""
        found = {}
        for command in ("spendkey", "viewkey"):
            for name, out in zip(names, self.side_by_side(self, names, command)):
                found.setdefault(name, []).append(re.search(r"secret: ([0-9a-f]{64})", out).group(1))
        return {name: tuple(keys) for name, keys in found.items()}

    def log(self, name):
        return read(os.path.join(self.dir, name, "log")).decode(errors="replace")

    def copy(self, src, dst, filename):
        shutil.copyfile(os.path.join(self.folder(src), filename), os.path.join(self.folder(dst), filename))

    def build_group(self, wallets):
        """Set-up rounds until every wallet is ready; the group address they all print."""
        names = list(wallets)
        first = {}
        for name in names:
            out = wallets[name].run("set enable-multisig-experimental 1")
            self.assertNotIn("Error", out)
            out = wallets[name].run("prepare_multisig")
            found = FIRST_ROUND.findall(out)
            self.assertEqual(len(found), 1, out)
            first[name] = found[0]
            self.assertIn("Send this multisig info to all other participants, then use make_multisig <threshold> "
                          "<info1> [<info2>...] with others' multisig info\n"
                          "This includes the PRIVATE view key, so needs to be disclosed only to that multisig "
                          "wallet's participants \n", out)
        outs = {}
        for name in names:
            others = [first[o] for o in names if o != name]
            outs[name] = wallets[name].run("make_multisig %d %s" % (self.THRESHOLD, " ".join(others)))
        # Given again (as after a stop before the reply was seen), the conversion answers with
        # the same message: the same keys, signed afresh.
        name = names[0]
        again = wallets[name].run("make_multisig %d %s" % (self.THRESHOLD, " ".join(first[o] for o in names[1:])))
        self.assertIn("Another step is needed\n", again)
        self.assertEqual([message_content(m) for m in LATER_ROUND.findall(again)],
                         [message_content(m) for m in LATER_ROUND.findall(outs[name])])
        rounds = 1
        while not all("Multisig wallet has been successfully created" in o or " multisig address: " in o
                      for o in outs.values()):
            if rounds == 1:
                # Not ready yet: the seed commands refuse before asking for any password.
                for line in ("seed", "encrypted_seed"):
                    asked, out = wallets[names[0]].run_unasked(line)
                    self.assertEqual((asked, lines(out)), (0, ["Error: wallet is multisig but not yet finalized"]))
                # Opened again between rounds, it says so too, and goes on from where it was.
                wallets[names[0]] = wallets[names[0]].reopened()
                self.assertIn("Opened %d/%d multisig wallet (not yet finalized): " % (self.THRESHOLD, len(names)),
                              wallets[names[0]].opened)
            messages = {}
            for name, out in outs.items():
                self.assertIn("Another step is needed\n", out)
                self.assertIn("Send this multisig info to all other participants, then use exchange_multisig_keys "
                              "<info1> [<info2>...] with others' multisig info", out)
                found = LATER_ROUND.findall(out)
                self.assertEqual(len(found), 1, out)
                messages[name] = found[0]
            rounds += 1
            for at, name in enumerate(names):
                others = [messages[o] for o in names if o != name]
                if rounds == 2 and at == 0:
                    # The keyword counts only in front; anywhere else it is a message the
                    # engine refuses, and the wallet stays as it was.
                    out = wallets[name].run("exchange_multisig_keys %s %s %s" % (others[0], FORCE, " ".join(others[1:])))
                    self.assertTrue(lines(out)[-1].startswith("Error: Failed to perform multisig keys exchange: "), out)
                    out = wallets[name].run("exchange_multisig_keys %s" % FORCE.upper())
                    self.assertIn("Error: Failed to perform multisig keys exchange: ", out)
                # The last signer of every round passes the keyword with all messages.
                word = FORCE + " " if at == len(names) - 1 else ""
                outs[name] = wallets[name].run("exchange_multisig_keys %s%s" % (word, " ".join(others)))
        # The round-1 texts carry private keys: shown and typed, never logged, at any level.
        for name in names:
            log = self.log(name)
            for text in first.values():
                self.assertNotIn(text[13:60], log)
        addresses = set()
        for name, out in outs.items():
            m = re.search(r"Multisig wallet has been successfully created. Current wallet type: (\d+)/(\d+)\n"
                          r"Multisig address: ([0-9A-Za-z]+)\n", out)
            if m is None:
                m = re.search(r"(\d+)/(\d+) multisig address: ([0-9A-Za-z]+)\n", out)
            self.assertIsNotNone(m, out)
            self.assertEqual((int(m.group(1)), int(m.group(2))), (self.THRESHOLD, len(names)))
            addresses.add(m.group(3))
        self.assertEqual(len(addresses), 1)
        address = addresses.pop()
        view, spend = model_group(self.THRESHOLD, [self.keys[n] for n in names])
        self.assertEqual(address_keys(address), (spend, view))
        wallets[names[-1]] = wallets[names[-1]].reopened()
        self.assertIn("Opened %d/%d multisig wallet: %s\n" % (self.THRESHOLD, len(names), address),
                      wallets[names[-1]].opened)
        return address, rounds

    def fund_and_sync(self, wallets, address, coinbases):
        """Coinbases to the group, unlocked; every wallet imports every other's info."""
        self.node.mine(coinbases, address)
        self.node.mine(UNLOCK_BLOCKS, self.addr["M"])
        for name, w in wallets.items():
            w.run("refresh")
            out = w.run("export_multisig_info info_%s" % name)
            self.assertIn("Multisig info exported to info_%s\n" % name, out)
        for name, w in wallets.items():
            others = [o for o in wallets if o != name]
            for o in others:
                self.copy(o, name, "info_%s" % o)
            out = w.run("import_multisig_info %s" % " ".join("info_%s" % o for o in others))
            self.assertIn("Multisig info imported. Number of outputs updated: %d\n" % coinbases, out)

    def propose(self, w, amount):
        out = w.run("transfer %s %s" % (self.addr["D"], amount), ["y"])
        self.assertIn("Unsigned transaction(s) successfully written to file: multisig_pellar_tx\n", out)
        return out


class two_of_three(multisig_suite):
    NAMES = ("A", "B", "C", "U")
    THRESHOLD = 2

    def test_1_refusals_in_order(self):
        self.node.mine(1, self.addr["U"])
        a = shell(self, "A")
        # Disabled: the four lines, whatever the words; the handler's false makes the
        # console loop add its unknown-command line.
        for line in ("prepare_multisig", "make_multisig 2 x", "exchange_multisig_keys force-update-use-with-caution",
                     "export_multisig_info f", "import_multisig_info f", "sign_multisig f", "submit_multisig f",
                     "export_raw_multisig_tx f"):
            with self.subTest(line):
                self.assertEqual(lines(a.run(line)), DISABLED + ["unknown command: " + line])
        self.assertNotIn("Error", a.run("set enable-multisig-experimental 1"))
        cases = [
            ("make_multisig 2", ["Error: usage: make_multisig <threshold> <string1> [<string>...]"]),
            ("make_multisig two x", ["Error: Invalid threshold"]),
            ("make_multisig -1 x", ["Error: Invalid threshold"]),
            ("exchange_multisig_keys x", ["Error: This wallet is not multisig"]),
            ("exchange_multisig_keys", ["Error: This wallet is not multisig"]),
            ("export_multisig_info f", ["Error: This wallet is not multisig"]),
            ("import_multisig_info f", ["Error: This wallet is not multisig"]),
            ("sign_multisig f", ["Error: This is not a multisig wallet"]),
            ("submit_multisig f", ["Error: This is not a multisig wallet"]),
            ("export_raw_multisig_tx f", ["Error: This is not a multisig wallet"]),
        ]
        for line, expected in cases:
            with self.subTest(line):
                self.assertEqual(lines(a.run(line)), expected)
        # A wrong password ends make_multisig with both lines and leaves the wallet as it was.
        out = a.run("make_multisig 2 MultisigxV2R1x", password="wrong")
        self.assertEqual(lines(out), ["Error: invalid password", "Error: Your original password was incorrect."])
        self.assertEqual(lines(a.run("exchange_multisig_keys x")), ["Error: This wallet is not multisig"])
        out = a.run("save_watch_only")
        self.assertIn("Watch only wallet saved as: ", out)
        a.close()

        # The watch-only copy is refused before anything is asked.
        w = shell(self, "A", wallet_file=self.path("A") + "-watchonly")
        w.run("set enable-multisig-experimental 1")
        for line in ("prepare_multisig", "make_multisig 2 x"):
            self.assertEqual(lines(w.run(line)), ["Error: wallet is watch-only and cannot be made multisig"])
        w.close()
        # A wallet that received an output, after the watch-only check.
        u = shell(self, "U")
        u.run("set enable-multisig-experimental 1")
        for line in ("prepare_multisig", "make_multisig 2 x y"):
            self.assertEqual(lines(u.run(line)),
                             ["Error: This wallet has been used before, please use a new wallet to create a "
                              "multisig wallet"])
        u.close()

    def test_2_group_sync_and_spend(self):
        wallets = {n: shell(self, n, *(["--untrusted-daemon"] if n == "C" else [])) for n in ("A", "B", "C")}
        address, rounds = self.build_group(wallets)
        self.assertEqual(rounds, 3)
        a, b, c = wallets["A"], wallets["B"], wallets["C"]
        for line, expected in (("prepare_multisig", "Error: This wallet is already multisig"),
                               ("make_multisig 2 x y", "Error: This wallet is already multisig"),
                               ("exchange_multisig_keys x", "Error: This wallet is already finalized")):
            self.assertEqual(lines(a.run(line)), [expected])
        # The seed of a multisig wallet is the hex text of the group's keys, shown like any seed.
        self.assertRegex(a.run("seed"), r"(?m)^[0-9a-f]{592}$")

        self.node.mine(2, address)
        self.node.mine(UNLOCK_BLOCKS, self.addr["M"])
        for name, w in wallets.items():
            w.run("refresh")
            self.assertEqual(lines(w.run("export_multisig_info x y")),
                             ["Error: usage: export_multisig_info <filename>"])
            self.assertIn("Multisig info exported to info_%s\n" % name, w.run("export_multisig_info info_%s" % name))
        # A declined overwrite exports nothing and says nothing more.
        before = read(os.path.join(self.folder("A"), "info_A"))
        out = a.run("export_multisig_info info_A", ["n"])
        self.assertIn("File info_A already exists. Are you sure to overwrite it?", out)
        self.assertNotIn("exported", out)
        self.assertEqual(read(os.path.join(self.folder("A"), "info_A")), before)

        self.assertEqual(lines(a.run("import_multisig_info")),
                         ["Error: usage: import_multisig_info <filename> [<filename>...]"])
        self.assertEqual(lines(a.run("import_multisig_info missing")), ["Error: failed to read file missing"])
        # A file without the magic, empty or not, is named.
        for name, body in (("empty_info", b""), ("other_info", b"Pellar multisig export\x02")):
            with open(os.path.join(self.folder("A"), name), "wb") as f:
                f.write(body)
            self.assertEqual(lines(a.run("import_multisig_info " + name)),
                             ["Error: Failed to import multisig info: Bad multisig info file magic in " + name])
        for name in ("A", "B", "C"):
            for other in ("A", "B", "C"):
                if other != name:
                    self.copy(other, name, "info_" + other)
        out = a.run("import_multisig_info info_B info_C")
        self.assertIn("Multisig info imported. Number of outputs updated: 2\n", out)
        self.assertNotIn(UNTRUSTED_LINE, out)
        out = b.run("import_multisig_info info_A")
        self.assertIn("Multisig info imported. Number of outputs updated: 2\n", out)
        # The untrusted daemon: imported, then the warning in place of the spent-status check.
        out = c.run("import_multisig_info info_A")
        # The refresh progress line is wiped with a carriage return before the result.
        self.assertEqual([line.split("\r")[-1] for line in lines(out)][-2:],
                         ["Multisig info imported. Number of outputs updated: 2", UNTRUSTED_LINE])

        # A's own signature alone is not enough.
        self.propose(a, "1.5")
        out = a.run("submit_multisig multisig_pellar_tx", ["y"])
        self.assertIn("Error: Multisig transaction signed by only 1 signers, needs 1 more signatures", out)
        self.assertEqual(lines(a.run("sign_multisig")), ["Error: usage: sign_multisig <filename>"])
        self.assertEqual(lines(a.run("submit_multisig a b")), ["Error: usage: submit_multisig <filename>"])
        self.assertEqual(lines(a.run("export_raw_multisig_tx")),
                         ["Error: usage: export_raw_multisig_tx <filename>"])
        out = a.run("export_raw_multisig_tx multisig_pellar_tx", ["y"])
        self.assertIn("Error: Multisig transaction signed by only 1 signers, needs 1 more signatures", out)

        self.copy("A", "B", "multisig_pellar_tx")
        out = b.run("sign_multisig multisig_pellar_tx", ["y"])
        m = re.search(r"Transaction successfully signed to file multisig_pellar_tx, txid ([0-9a-f]{64})\n"
                      r"It may be relayed to the network with submit_multisig\n", out)
        self.assertIsNotNone(m, out)
        txid = m.group(1)
        out = b.run("export_raw_multisig_tx multisig_pellar_tx", ["y"])
        self.assertIn("Saved exported multisig transaction file(s): raw_multisig_pellar_tx_%s\n" % txid, out)
        # The set it reads is never asked about; an output file that exists is, and a no
        # writes nothing.
        raw = os.path.join(self.folder("B"), "raw_multisig_pellar_tx_" + txid)
        before = read(raw)
        out = b.run("export_raw_multisig_tx multisig_pellar_tx", ["y", "n"])
        self.assertIn("File raw_multisig_pellar_tx_%s already exists. Are you sure to overwrite it?" % txid, out)
        self.assertNotIn("multisig_pellar_tx already exists", out)
        self.assertNotIn("Saved exported", out)
        self.assertEqual(read(raw), before)
        out = b.run("submit_multisig multisig_pellar_tx", ["y"])
        self.assertIn("Transaction successfully submitted, transaction <%s>" % txid, out)
        blob = self.node.json("/gettransactions", ('{"txs_hashes": ["%s"], "decode_as_json": false}' % txid).encode())
        self.assertEqual(read(os.path.join(self.folder("B"), "raw_multisig_pellar_tx_" + txid)),
                         bytes.fromhex(blob["txs"][0]["as_hex"]))
        for w in wallets.values():
            w.close()


class three_of_three(multisig_suite):
    NAMES = ("A", "B", "C")
    THRESHOLD = 3

    def raw_export(self, kill_at=None, file_log=None):
        """C's raw export in an offline process under the file-call shim: the number of
        counted file calls made before and after the command (with file_log), and whether
        it was killed."""
        env = self.env()
        env.update({"LD_PRELOAD": SHIM, "ASAN_OPTIONS": "verify_asan_link_order=0:detect_leaks=0"})
        if kill_at:
            env["TAVREL_KILL_AT_CALL"] = str(kill_at)
        if file_log:
            if os.path.exists(file_log):
                os.unlink(file_log)
            env["TAVREL_FILE_LOG"] = file_log
        w = shell.__new__(shell)
        w.child = console.console(WALLET, self.args("C", "--wallet-file", self.path("C"), "--offline"), env=env,
                                  cwd=self.folder("C"), echo=False)
        w.until_prompt()
        def calls():
            return len(read(file_log).splitlines()) if file_log and os.path.exists(file_log) else 0

        before = calls()
        w.child.sendline("export_raw_multisig_tx multisig_pellar_tx")
        while True:
            i = w.child.expect([PROMPT, r"Wallet password: ", r"\(Y/Yes/N/No\): ", END], timeout=600)
            if i == 0:
                self.assertIn("Saved exported multisig transaction file(s): ", clean(w.child.before))
                # The wallet's own store on exit comes after the command's calls.
                after = calls()
                w.child.exit(300)
                return before, after, False
            if i == 3:
                w.child.close()
                return before, None, True
            w.child.sendline(PASSWORD if i == 1 else "y")

    def test_1_signing_in_turn_and_raw_export_under_kill(self):
        wallets = {n: shell(self, n) for n in self.NAMES}
        address, _ = self.build_group(wallets)
        self.fund_and_sync(wallets, address, 1)
        a, b, c = wallets["A"], wallets["B"], wallets["C"]
        self.propose(a, "1.5")
        self.copy("A", "B", "multisig_pellar_tx")
        out = b.run("sign_multisig multisig_pellar_tx", ["y"])
        self.assertIn("Transaction successfully signed to file multisig_pellar_tx, 1 more signer(s) needed\n", out)
        out = b.run("submit_multisig multisig_pellar_tx", ["y"])
        self.assertIn("Error: Multisig transaction signed by only 2 signers, needs 1 more signatures", out)
        self.copy("B", "C", "multisig_pellar_tx")
        out = c.run("sign_multisig multisig_pellar_tx", ["y"])
        m = re.search(r"Transaction successfully signed to file multisig_pellar_tx, txid ([0-9a-f]{64})\n", out)
        self.assertIsNotNone(m, out)
        txid = m.group(1)
        for w in wallets.values():
            w.close()

        # The raw export killed before each of its file steps: no file, or the whole one.
        raw = os.path.join(self.folder("C"), "raw_multisig_pellar_tx_" + txid)
        file_log = os.path.join(self.dir, "file_calls")
        at_prompt, calls, killed = self.raw_export(file_log=file_log)
        self.assertFalse(killed)
        self.assertGreater(calls, at_prompt)
        whole = read(raw)
        for step in range(at_prompt + 1, calls + 1):
            with self.subTest(step=step):
                for leftover in (raw, raw + ".new"):
                    if os.path.exists(leftover):
                        os.unlink(leftover)
                _, _, killed = self.raw_export(kill_at=step)
                self.assertTrue(killed)
                if os.path.exists(raw):
                    self.assertEqual(read(raw), whole)
                names = [f for f in os.listdir(self.folder("C")) if f.startswith("raw_multisig_pellar_tx_")]
                # A half-written copy may stay beside it under its temporary name only.
                self.assertLessEqual(set(names), {os.path.basename(raw), os.path.basename(raw) + ".new"})
        if not os.path.exists(raw):
            self.raw_export()
        self.assertEqual(read(raw), whole)
        c = shell(self, "C")
        out = c.run("submit_multisig multisig_pellar_tx", ["y"])
        self.assertIn("Transaction successfully submitted, transaction <%s>" % txid, out)
        blob = self.node.json("/gettransactions", ('{"txs_hashes": ["%s"], "decode_as_json": false}' % txid).encode())
        self.assertEqual(whole, bytes.fromhex(blob["txs"][0]["as_hex"]))
        c.close()

        # The change, once unlocked and its info exchanged, is swept into a new set.
        self.node.mine(1, self.addr["M"])
        self.node.mine(10, self.addr["M"])
        wallets = {n: shell(self, n) for n in self.NAMES}
        for name, w in wallets.items():
            w.run("refresh")
            os.unlink(os.path.join(self.folder(name), "info_%s" % name))
            self.assertIn("Multisig info exported to ", w.run("export_multisig_info info_%s" % name))
        for name, w in wallets.items():
            others = [o for o in self.NAMES if o != name]
            for o in others:
                self.copy(o, name, "info_%s" % o)
            self.assertIn("Multisig info imported. Number of outputs updated: ",
                          w.run("import_multisig_info %s" % " ".join("info_%s" % o for o in others)))
        out = wallets["C"].run("sweep_all %s" % self.addr["D"], ["y"])
        self.assertIn("Unsigned transaction(s) successfully written to file: multisig_pellar_tx\n", out)
        self.assertNotIn("not available", out)
        for w in wallets.values():
            w.close()


def mms_model(question, query):
    return subprocess.run(["/usr/bin/python3", MMS_MODEL, question, json.dumps(query)], check=True,
                          stdout=subprocess.PIPE, timeout=600).stdout.decode().split("\n")[:-1]


def record_events(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def store_rows(listing):
    """(id, direction, type, state, signer label) of every row of "mms list", by the table's
    column widths."""
    rows = []
    for line in clean(listing).split("\n"):
        if re.match(r"^ *\d+ (in|out) ", line):
            rows.append((int(line[0:4]), line[5:9].strip(), line[41:62].strip(), line[75:90].strip(),
                         line[10:40].split(":")[0].strip()))
    return rows


class bitmessage(node_process.bitmessage_standin):
    """The Bitmessage stand-in on a free loopback port, one account per signer."""

    def __init__(self, directory, accounts):
        args = []
        for login, address in accounts:
            args += ["--account", "%s=%s" % (login, address)]
        super().__init__(BITMESSAGE, directory, *args)


class auto_config(multisig_suite):
    """Three signers configured by auto-config, then set up, synced and spending through
    mms next; each has its own stand-in login."""
    NAMES = ("A", "B", "C")
    THRESHOLD = 2
    LABELS = {"A": "alice", "B": "bob", "C": "carol"}

    def mms_shell(self, name):
        login = "%s:pw-%s" % (self.LABELS[name], name)
        extra = ["--untrusted-daemon"] if name == "C" else []
        return shell(self, name, "--bitmessage-address", self.service.url, "--bitmessage-login", login, *extra)

    def until_quiet(self, wallets, done, rounds=8):
        """Every wallet receives and takes its next step, answering yes, until done(outs)."""
        outs = {}
        for _ in range(rounds):
            for name, w in wallets.items():
                w.run("mms receive")
                outs[name] = w.run("mms next", ["y"] * 8)
                self.assertNotIn("Error", outs[name])
            if done(outs):
                return outs
        self.fail("no end: %r" % outs)

    def test_1_configure_build_and_spend(self):
        self.service = bitmessage(self.dir, [("%s:pw-%s" % (l, n), "BM-" + l) for n, l in self.LABELS.items()])
        self.addCleanup(self.service.stop)
        wallets = {n: self.mms_shell(n) for n in self.NAMES}
        a, b, c = wallets["A"], wallets["B"], wallets["C"]
        for name, w in wallets.items():
            w.run("set enable-multisig-experimental 1")
            self.assertEqual(lines(w.run("mms init 2/3 %s BM-%s" % (self.LABELS[name], self.LABELS[name]))), [])

        # The manager's refusals: wrong label counts, missing labels; nothing is issued.
        usage = ["Error: Usage: mms start_auto_config [<label> <label> ...]"]
        self.assertEqual(lines(a.run("mms start_auto_config bob")), usage)
        self.assertEqual(lines(a.run("mms start_auto_config bob carol dave")), usage)
        self.assertEqual(lines(a.run("mms start_auto_config")),
                         ["Error: There are signers without a label set. Complete labels before auto-config or "
                          "specify them as parameters here."])
        self.assertEqual(TOKEN.findall(a.run("mms signer")), [])
        for words, text in (("mms stop_auto_config x", "Error: Usage: mms stop_auto_config"),
                            ("mms config_checksum x", "Error: Usage: mms config_checksum"),
                            ("mms send_signer_config x", "Error: Usage: mms send_signer_config"),
                            ("mms send_signer_config", "Error: Signer config not yet complete"),
                            ("mms auto_config", "Error: Usage: mms auto_config <auto_config_token>")):
            with self.subTest(words):
                self.assertEqual(lines(a.run(words)), [text])

        # Two labels go to signers 2 and 3 in order, each with a token.
        listing = a.run("mms start_auto_config bob carol")
        self.assertRegex(listing, r" 2 bob +<not set>\n +(mms[0-9a-f]{10}) +<not set>\n")
        self.assertRegex(listing, r" 3 carol +<not set>\n +(mms[0-9a-f]{10}) +<not set>\n")
        tokens = TOKEN.findall(listing)
        self.assertEqual(len(tokens), 2)
        # Declined restart and declined stop change nothing.
        out = a.run("mms start_auto_config bob carol", ["n"])
        self.assertIn("Auto-config is already running. Cancel and restart?", out)
        out = a.run("mms stop_auto_config", ["n"])
        self.assertIn("Delete any auto-config tokens and stop auto-config?", out)
        self.assertEqual(TOKEN.findall(a.run("mms signer")), tokens)

        # The others: too many words and a bad token are refused before the warning.
        self.assertEqual(lines(b.run("mms auto_config %s %s" % (tokens[0], tokens[1]))),
                         ["Error: Usage: mms auto_config <auto_config_token>"])
        bad = tokens[0][:-1] + ("0" if tokens[0][-1] != "0" else "1")
        self.assertEqual(lines(b.run("mms auto_config " + bad)), ["Error: Invalid auto-config token"])
        for w, token in ((b, tokens[0]), (c, tokens[1])):
            w.child.sendline("mms auto_config " + token.upper())
            w.child.expect_exact("Accept the risks and continue?")
            warning = w.child.before
            self.assertIn("\x1b[1;31mWARNING: Using MMS auto-config mechanisms is not trustless", warning)
            self.assertIn("A malicious auto-config manager could send you info about own wallets instead of other "
                          "signers' info", warning)
            self.assertIn("If in doubt do not use auto-config or at least compare configs using the "
                          "\"mms config_checksum\" command", warning)
            out = clean(w.until_prompt(["y", "y"]))
            self.assertIn("Queued for sending.", out)

        received = a.run("mms receive")
        self.assertEqual(received.count("auto-config data"), 2, received)
        out = a.run("mms next", ["y"])
        self.assertIn("Queued for sending.", out)
        for w in (b, c):
            w.run("mms receive")
            out = w.run("mms next")
            # Taken over without a question: auto-config runs at this wallet.
            self.assertNotIn("Replace current signer config", out)
        sums = {n: lines(w.run("mms config_checksum")) for n, w in wallets.items()}
        self.assertEqual(len(set(tuple(v) for v in sums.values())), 1, sums)
        self.assertRegex(sums["A"][0], r"^[0-9a-f]{8}$")

        # A completed config sent by hand: one message for each other signer, same content.
        out = a.run("mms send_signer_config", ["n"])
        self.assertEqual(len(re.findall(r"out +(?:bob|carol): .*signer config", clean(out))), 2, out)

        # The group through mms next: every wallet reaches the model's address.
        outs = self.until_quiet(wallets, lambda o: all("Multisig address: " in t for t in o.values()))
        addresses = {re.search(r"Multisig address: ([0-9A-Za-z]+)", t).group(1) for t in outs.values()}
        self.assertEqual(len(addresses), 1)
        view, spend = model_group(self.THRESHOLD, [self.keys[n] for n in self.NAMES])
        self.assertEqual(address_keys(next(iter(addresses))), (spend, view))
        for name in self.NAMES:
            self.assertNotIn("MultisigxV2R1", self.log(name))
        address = addresses.pop()

        # The model's slow decryption of the set-up messages runs beside the rest of the run,
        # at the lowest priority: the wallets' timing stays what it is without it.
        token_keys = [mms_model("token_keys", {"token": t}) for t in tokens]
        secrets = {address_keys(self.addr[n])[1]: self.keys[n][1] for n in self.NAMES}
        secrets.update({k[1]: k[0] for k in token_keys})
        # Auto-config data goes to a token's channel, encrypted to the token's key.
        chans = [chan_address(k[2].encode()) for k in token_keys]
        channels = {chan: k[1] for chan, k in zip(chans, token_keys)}
        early_record = os.path.join(self.dir, "bitmessage_setup.jsonl")
        shutil.copyfile(self.service.record, early_record)
        decrypting = subprocess.Popen(["/usr/bin/python3", MMS_MODEL, "sent",
                                       json.dumps({"record": early_record, "secrets": secrets, "channels": channels,
                                                   "every": True, "enough": 1, "workers": 2})], stdout=subprocess.PIPE, text=True,
                                      preexec_fn=lambda: os.nice(19))
        self.addCleanup(decrypting.kill)

        # Sync info through the store: exported by every wallet, imported from the others.
        self.node.mine(2, address)
        self.node.mine(UNLOCK_BLOCKS, self.addr["M"])
        for w in wallets.values():
            w.run("refresh")
        seen = {n: "" for n in self.NAMES}

        def synced(o):
            for n, t in o.items():
                seen[n] += t
            return all("Multisig info imported. Number of outputs updated: 2" in t for t in seen.values())

        self.until_quiet(wallets, synced)
        for t in seen.values():
            self.assertIn("Multisig info exported to MMS\n", t)
        # C's daemon is not trusted: its import reports failure and the messages wait.
        self.assertIn("Multisig info imported. Number of outputs updated: 2\n" + UNTRUSTED_LINE, seen["C"])
        self.assertNotIn(UNTRUSTED_LINE, seen["A"] + seen["B"])
        rows = [l for l in clean(c.run_for("mms list", LISTING_HEADER)).split("\n") if "multisig sync data" in l and " in " in l]
        self.assertEqual(len(rows), 2, rows)
        self.assertTrue(all("waiting" in r for r in rows), rows)
        rows = [l for l in clean(a.run_for("mms list", LISTING_HEADER)).split("\n") if "multisig sync data" in l and " in " in l]
        self.assertTrue(rows and all("processed" in r for r in rows), rows)

        # A proposes; the set goes for signing to the signer chosen.
        out = a.run("mms transfer %s 1.5" % self.addr["D"], ["y"])
        self.assertIn("Unsigned transaction(s) successfully written to MMS", out)
        a.child.sendline("mms next")
        a.child.expect_exact("Choice")
        offered = clean(a.child.before)
        self.assertRegex(offered, r"Choose processing:\n1: Send the tx for signing to bob[^\n]*\n"
                                  r"2: Send the tx for signing to carol")
        a.child.sendline("1")
        self.assertIn("Queued for sending.", clean(a.until_prompt(["y"] * 4)))
        b.run("mms receive")
        out = b.run("mms next", ["y"] * 4)
        m = re.search(r"Transaction successfully signed to file MMS, txid ([0-9a-f]{64})", out)
        self.assertIsNotNone(m, out)
        txid = m.group(1)
        # A choice outside the three lines, or a word, is refused; an empty one ends quietly; no step runs.
        def states():
            # The span and the column's padding after it change as time passes.
            return re.sub(r"\d+ \w+ ago *", "", b.run_for("mms list", LISTING_HEADER))

        listed = states()
        for answer, refused in (("4", True), ("0", True), ("submit", True), ("", False)):
            with self.subTest(answer=answer):
                b.child.sendline("mms next")
                b.child.expect_exact("Choice")
                self.assertIn("1: Submit tx\n", clean(b.child.before))
                b.child.sendline(answer)
                out = clean(b.until_prompt())
                self.assertEqual("Error: Wrong choice" in out, refused, out)
                self.assertNotIn("submitted", out)
                self.assertNotIn("Queued for sending.", out)
                self.assertEqual(states(), listed)
        b.child.sendline("mms next")
        b.child.expect_exact("Choice")
        offered = clean(b.child.before)
        self.assertIn("1: Submit tx\n", offered)
        self.assertEqual(offered.count("Send the tx for submission to "), 2, offered)
        b.child.sendline("1")
        out = clean(b.until_prompt(["y"] * 4))
        self.assertIn("Transaction successfully submitted, transaction <%s>" % txid, out)
        # Nothing is sent from here on: the model checks the later messages beside the rest
        # of the run, from the first one after the set-up record.
        late_record = os.path.join(self.dir, "bitmessage_sent.jsonl")
        shutil.copyfile(self.service.record, late_record)
        early_count = sum(1 for e in record_events(early_record) if e["event"] == "call" and e["method"] == "sendMessage")
        checking = subprocess.Popen(["/usr/bin/python3", MMS_MODEL, "sent",
                                     json.dumps({"record": late_record, "secrets": secrets, "channels": channels,
                                                 "every": True, "from": early_count, "enough": 1, "workers": 2})],
                                    stdout=subprocess.PIPE, text=True, preexec_fn=lambda: os.nice(19))
        self.addCleanup(checking.kill)
        self.node.mine(1, self.addr["M"])
        found = self.node.json("/gettransactions", ('{"txs_hashes": ["%s"], "decode_as_json": false}' % txid).encode())
        self.assertEqual(len(found["txs"]), 1)
        self.assertFalse(found["txs"][0].get("in_pool", False))

        # D, an ordinary wallet, sees the 1.5 once the spend is mined.
        d = shell(self, "D")
        d.run("refresh")
        self.assertRegex(d.run("balance"), r"(?m)^Balance: 1\.50000000, ")
        d.close()

        # Every message in every store, and the content of each one received.
        rows, exports = {}, {}
        for name, w in wallets.items():
            rows[name] = store_rows(w.run_for("mms list", LISTING_HEADER))
            exports[name] = {}
            target = os.path.join(self.folder(name), "mms_message_content")
            for number, direction, _, _, _ in rows[name]:
                if direction != "in":
                    continue
                if os.path.exists(target):
                    os.unlink(target)
                self.assertIn("Message content saved to: mms_message_content", w.run_for("mms export %d" % number, "Message content saved to"))
                exports[name][number] = read(target)
        secret_views = {}
        for name in self.NAMES:
            secret_views[name] = wallets[name].secret_view_key()
        for w in wallets.values():
            w.close()
        events = record_events(self.service.record)
        calls = [e for e in events if e["event"] == "call"]
        user = {n: self.LABELS[n] for n in self.NAMES}

        # Each token's channel is left by the manager and by the signer that used the token.
        left = sorted((e["account"], e["params"][0]) for e in calls if e["method"] == "leaveChan")
        self.assertEqual(left, sorted([("alice", chans[0]), ("alice", chans[1]), ("bob", chans[0]),
                                       ("carol", chans[1])]))

        # Consumed messages are processed in the store and trashed at the service; the
        # waiting ones stay there. A wallet's own transactions enter its store as received
        # from itself, never through the service.
        own = ("partially signed tx", "fully signed tx")
        for name in self.NAMES:
            entries = [e["entry"] for e in events if e["event"] == "entry" and e["account"] == user[name]]
            delivered = [e["msgid"] for e in entries]
            # A channel also hands its member the member's own messages: not for it, kept there.
            echoes = {e["msgid"] for e in entries if e["fromAddress"] == "BM-" + self.LABELS[name]}
            trashed = [e["params"][0] for e in calls if e["method"] == "trashMessage" and e["account"] == user[name]]
            states = [r[3] for r in rows[name] if r[1] == "in" and not (r[4] == self.LABELS[name] and r[2] in own)]
            self.assertTrue(set(states) <= {"processed", "waiting"}, (name, rows[name]))
            self.assertEqual(len(set(trashed)), len(trashed), name)
            self.assertTrue(set(trashed) <= set(delivered), name)
            self.assertEqual(len(trashed), states.count("processed"), (name, rows[name]))
            self.assertFalse(echoes & set(trashed), name)
            self.assertEqual(len(delivered) - len(trashed) - len(echoes), states.count("waiting"), (name, rows[name]))

        # Every message sent, checked by the model: addresses, hash and signature. It knows
        # every receiver's secret; in each pass it decrypts the first message to a channel
        # and the first to an address (each slow hash costs a Python process seconds), and
        # every message it decrypts equals what the receiver exports.
        wallet_of = {"BM-" + self.LABELS[n]: n for n in self.NAMES}
        early = decrypting.communicate(timeout=1500)[0].split("\n")[:-1]
        self.assertEqual(decrypting.returncode, 0)
        self.assertGreater(len(early), 0)
        self.assertEqual(len(early), early_count)
        checked = checking.communicate(timeout=1500)[0].split("\n")[:-1]
        self.assertEqual(checking.returncode, 0)
        # No message came after the copy the model read.
        self.assertEqual(len(checked), sum(1 for e in calls if e["method"] == "sendMessage"))
        # The same messages first, with what the early pass decrypted.
        self.assertEqual([l.split(" ")[:4] for l in early], [l.split(" ")[:4] for l in checked[:len(early)]])
        checked[:len(early)] = early
        sent_rows = sum(1 for n in self.NAMES for r in rows[n] if r[1] == "out" and r[3] == "sent")
        self.assertEqual(len(checked), sent_rows, checked)
        decrypted, untried = {"channel": 0, "address": 0}, 0
        for line in checked:
            number, to, frm, checks, plain, source, destination = line.split(" ")
            self.assertEqual(checks, "ok", line)
            sender = wallet_of.get(frm)
            self.assertIsNotNone(sender, line)
            self.assertEqual(source, "".join(address_keys(self.addr[sender])), line)
            if to in wallet_of:
                self.assertEqual(destination, "".join(address_keys(self.addr[wallet_of[to]])), line)
                receivers = [wallet_of[to]]
                kind = "address"
            else:
                self.assertIn(to, chans, line)
                receivers = [n for n in self.NAMES if n != sender]
                kind = "channel"
            self.assertNotIn(plain, ("-", "before", "passed"), line)
            if plain == "enough":
                untried += 1
                continue
            decrypted[kind] += 1
            contents = [c.hex() for n in receivers for c in exports[n].values()]
            self.assertIn("" if plain == "empty" else plain, contents, line)
        # The auto-config data, encrypted to a token's key, and a message to a wallet's
        # address: one of each decrypted in every run, or the run checked neither.
        self.assertGreater(decrypted["channel"], 0, "no auto-config data decrypted")
        self.assertGreater(decrypted["address"], 0, "no message to an address decrypted")
        print("model decrypted %d channel and %d address messages of %d (%d left untried)"
              % (decrypted["channel"], decrypted["address"], len(checked), untried))

        # Trace logs of every signer: no login password, token, token secret, channel
        # passphrase, view secret key or round-1 text.
        hidden = tokens + ["pw-" + n for n in self.NAMES]
        for k in token_keys:
            hidden += [k[0], k[2], base64.b64encode(k[2].encode()).decode()]
        hidden += [self.keys[n][1] for n in self.NAMES] + list(secret_views.values())
        round_one = [c.decode("latin-1") for n in self.NAMES for c in exports[n].values() if c.startswith(b"MultisigxV2R1")]
        self.assertTrue(round_one)
        hidden += [t[13:60] for t in round_one]
        for name in self.NAMES:
            log = self.log(name)
            self.assertTrue(log, name)
            for secret in hidden:
                self.assertNotIn(secret, log, name)


if __name__ == "__main__":
    WALLET, NODE, SHIM, MODE = sys.argv[1:5]
    del sys.argv[1:5]
    suite = unittest.defaultTestLoader.loadTestsFromTestCase({"two_of_three": two_of_three,
                                                              "three_of_three": three_of_three,
                                                              "auto_config": auto_config}[MODE])
    sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(suite).wasSuccessful() else 1)
