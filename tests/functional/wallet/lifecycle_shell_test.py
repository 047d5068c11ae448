#!/usr/bin/python3
"""The wallet's lifecycle through the real tavrel-wallet-cli under a pseudo-terminal:
creating and restoring, opening, saving and closing, passwords, seeds and keys, the set
command and the daemon commands against the scripted loopback stand-in.

Files are read by wallet_files.py, printed keys are checked with python3-nacl (public from
secret) and Cryptodome's Keccak (view secret from spend secret), daemon traffic through
the stand-in's record.

usage: lifecycle_shell_test.py <wallet binary> <stand-in binary> <password key vectors>
"""
import json
import os
import re
import resource
import shutil
import signal
import sys
import tempfile
import termios
import time
import unittest

import nacl.bindings
from Cryptodome.Hash import keccak

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from framework import console, node as node_process  # noqa: E402
from framework.console import END, PROMPT  # noqa: E402
BINARY = None
STANDIN = None
# The one password whose keys the independent model gave (kdf rounds 1).
PASSWORD = "wallet-pass-3"
PASSWORD_KEY = None
MEMORY_KEY = None
ANSI = re.compile(r"\x1b\[[0-9;]*m")
GROUP_ORDER = 2 ** 252 + 27742317777372353535851937790883648493
MAINNET_FORKS = [(1, 0), (16, 1), (17, 100000)]
# Wallets the cases only need to exist, and the restores of cases about seeds, keys and
# heights, are made with the smallest subaddress table: its 10,000 default entries cost
# more under the sanitizers than the rest of a creation, and no case here looks past the
# main address. The new-wallet case and the description road keep the default table.
SMALL_TABLE = ["--subaddress-lookahead=1:1"]


def clean(text):
    return ANSI.sub("", text).replace("\r\n", "\n")


def wait_for_hidden_entry(child, timeout=120):
    """Waits until the program's secret entry has the terminal, and tells whether echo is off.

    The children run with terminal echo already off, so pexpect's waitnoecho would return at
    once. The entry also leaves line mode, which nothing else in the program does: waiting for
    that shows the program took the terminal, and a byte sent after it (end of input
    included) reaches the entry as a byte rather than through line editing. The ceiling only
    ends a hang: the answer comes as soon as the terminal changes."""
    end = time.monotonic() + timeout
    while True:
        lflag = termios.tcgetattr(child.child_fd)[3]
        if not lflag & termios.ICANON:
            return not lflag & termios.ECHO
        if time.monotonic() > end:
            return False
        time.sleep(0.01)


def files_reader():
    """The independent file reader, loaded into this process once (a Python start per
    file read cost more than the reading) after its own ChaCha check."""
    if not _files_reader:
        sys.path.insert(0, HERE)
        import wallet_files
        wallet_files.self_check()
        _files_reader.append(wallet_files)
    return _files_reader[0]


_files_reader = []


def as_printed(value):
    # what the reader would print as a command: JSON's lists and strings
    return json.loads(json.dumps(value))


def keys_secrets(path):
    return as_printed(files_reader().keys_secrets(path + ".keys", PASSWORD_KEY, MEMORY_KEY))


def keys_doc(path):
    return as_printed(files_reader().keys_doc(path + ".keys", PASSWORD_KEY)[0])


def public_of(secret_hex):
    return nacl.bindings.crypto_scalarmult_ed25519_base_noclamp(bytes.fromhex(secret_hex)).hex()


def view_from_spend(spend_hex):
    h = keccak.new(digest_bits=256, data=bytes.fromhex(spend_hex)).digest()
    return (int.from_bytes(h, "little") % GROUP_ORDER).to_bytes(32, "little").hex()


class standin(node_process.daemon_standin):
    """The scripted daemon on loopback; every request lands in the record file. The scenario
    is the routes, or the whole scenario when given."""

    def __init__(self, directory, routes, extra=(), scenario=None):
        path = os.path.join(directory, "scenario.json")
        with open(path, "w") as f:
            json.dump(scenario or {"routes": routes}, f)
        super().__init__(STANDIN, path, os.path.join(directory, "record.jsonl"), *extra)

    def requests(self):
        if not os.path.exists(self.record):
            return []
        out = []
        with open(self.record) as f:
            for line in f:
                r = json.loads(line)
                body = bytes.fromhex(r.get("body_hex", "")).decode("utf-8", "replace")
                r["body"] = body
                try:
                    r["json"] = json.loads(body) if body else None
                except ValueError:
                    r["json"] = None
                out.append(r)
        return out

    def calls(self, path):
        return [r for r in self.requests() if r["path"] == path]


def version_route(version=0x30005, height=10):
    forks = [{"fields": [{"key": "hf_version", "type": "uint8", "value": v},
                         {"key": "height", "type": "uint64", "value": h}]} for v, h in MAINNET_FORKS]
    return {"method": "get_version", "replies": [{"fields": [
        {"key": "version", "type": "uint32", "value": version},
        {"key": "current_height", "type": "uint64", "value": height},
        {"key": "target_height", "type": "uint64", "value": height},
        {"key": "hard_forks", "type": "array", "element": "object", "value": forks},
        {"key": "status", "type": "string", "value": "OK"}]}]}


def info_route(height=10):
    return {"method": "get_info", "replies": [{"fields": [
        {"key": "height", "type": "uint64", "value": height},
        {"key": "target_height", "type": "uint64", "value": height},
        {"key": "status", "type": "string", "value": "OK"}]}]}


def status_route(path, status="OK", extra=()):
    return {"path": path, "replies": [{"fields": [{"key": "status", "type": "string", "value": status}] + list(extra)}]}


class shell_case(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.log = os.path.join(self.dir, "w.log")
        self.daemon = None

    def tearDown(self):
        if self.daemon:
            self.daemon.stop()
        self.tmp.cleanup()

    def spawn(self, args, expect_prompt=False, preexec_fn=None):
        # The wallet's test environment: its own home, no log settings, UTC.
        child = console.console(BINARY, args, cwd=self.dir, log=self.log, echo=False, preexec_fn=preexec_fn,
                                show_wait=300)
        self.transcript = child.transcript
        if expect_prompt:
            child.expect(PROMPT)
        return child

    def output(self):
        return clean(self.transcript.getvalue())

    def secret(self, child, prompt, text):
        """Answers a secret prompt, making sure the terminal does not echo it."""
        child.expect_exact(prompt)
        self.assertTrue(wait_for_hidden_entry(child), prompt)
        child.sendline(text)

    def command(self, child, line):
        child.sendline(line)
        child.expect(PROMPT)
        return clean(child.before)

    def finish(self, child):
        child.exit(300)
        self.assertNotIn(PASSWORD, self.output())

    def create(self, name="w", language=1, extra=()):
        """A new wallet through the dialogue; returns (path, address, seed words, view key)."""
        path = os.path.join(self.dir, name)
        child = self.spawn(["--generate-new-wallet=" + path, "--offline"] + list(extra))
        self.secret(child, console.NEW_PASSWORD, PASSWORD)
        self.secret(child, console.CONFIRM_PASSWORD, PASSWORD)
        child.expect_exact(console.LANGUAGE)
        child.sendline(str(language))
        child.expect_exact(console.BACKGROUND_MINING)
        child.sendline("n")
        child.expect(PROMPT)
        out = self.output()
        address = re.search(r"Generated new wallet: (\S+)\n", out).group(1)
        view = re.search(r"View key: ([0-9a-f]{64})\n", out).group(1)
        seed_block = re.search(r"to recover access to your wallet\.[^\n]*\n\n?(.*?)\n\*{70}", out, re.S).group(1)
        lines = [l for l in seed_block.strip("\n").split("\n") if l]
        self.finish(child)
        return path, address, lines, view

    def made(self, name="w"):
        """A copy of a wallet that create() made once in this run, as create() returns it:
        the cases that only need some wallet share one creating dialogue."""
        path = os.path.join(self.dir, name)
        if name not in _made:
            _, address, lines, view = self.create(name, extra=SMALL_TABLE)
            store = os.path.join(_made_store(), name)
            os.mkdir(store)
            for f in (path, path + ".keys"):
                shutil.copy2(f, store)
            _made[name] = (store, address, lines, view)
        else:
            store, address, lines, view = _made[name]
            for f in (name, name + ".keys"):
                shutil.copy2(os.path.join(store, f), self.dir)
        return path, address, list(lines), view


# Wallets create() made once, by name: (folder of their files, address, seed lines, view key).
_made = {}
_made_folder = []


def full_disk():
    """Run in the child before the program: every file it writes stops at 256 bytes, as on a
    full disk."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (256, 256))


def _made_store():
    if not _made_folder:
        _made_folder.append(tempfile.TemporaryDirectory())
    return _made_folder[0].name


class creating_and_restoring(shell_case):
    def test_new_wallet_seed_and_view_key_match_the_keys_file(self):
        path, address, lines, view = self.create()
        self.assertEqual([len(l.split()) for l in lines], [8, 8, 9])
        s = keys_secrets(path)
        self.assertEqual(view, s["view_secret"])
        self.assertEqual(view, view_from_spend(s["spend_secret"]))
        self.assertEqual(public_of(s["view_secret"]), s["record"]["view_public"])
        doc = keys_doc(path)
        self.assertEqual(bytes.fromhex(doc["members"]["seed_language"]["string_hex"]).decode(), "English")
        out = self.output()
        self.assertIn('If you are new to TVRL, type "welcome" for a brief overview.', out)
        self.assertIn("closing tavrel-wallet-cli to save \n", out)

    def restore(self, name, words, passphrase="", expect_language=False, extra=()):
        path = os.path.join(self.dir, name)
        child = self.spawn(["--generate-new-wallet=" + path, "--restore-deterministic-wallet", "--offline",
                            "--restore-height=0"] + list(extra))
        half = len(words) // 2
        self.secret(child, "Specify Electrum seed: ", " ".join(words[:half]))
        self.secret(child, "Electrum seed continued: ", " ".join(words[half:]))
        self.secret(child, "Enter seed offset passphrase, empty if none: ", passphrase)
        self.secret(child, "Enter a new password for the wallet: ", PASSWORD)
        self.secret(child, "Confirm password: ", PASSWORD)
        if expect_language:
            child.expect_exact("Enter the number corresponding to the language of your choice: ")
            child.sendline("1")
        i = child.expect([END, r"Do you want to do it now\? \(Y/Yes/N/No\): "])
        if i == 1:
            child.sendline("n")
            child.expect(PROMPT)
            out = self.output()
            self.finish(child)
        else:
            out = self.output()
        m = re.search(r"Generated new wallet: (\S+)\n", out)
        return (m.group(1) if m else None), out

    def test_seed_restores_the_same_address_in_four_languages(self):
        for index, name in ((1, "English"), (8, "Japanese"), (7, "Russian"), (9, "Chinese")):
            with self.subTest(name):
                # the shared wallet is an English one made by the same dialogue
                path, address, lines, view = (self.made() if name == "English" else
                                              self.create("made-" + name, index, SMALL_TABLE))
                words = " ".join(lines).split()
                self.assertEqual(len(words), 25)
                restored, out = self.restore("back-" + name, words, extra=SMALL_TABLE)
                self.assertEqual(restored, address)
                typed = " ".join(words[:12])
                self.assertNotIn(typed, out.split("NOTE:")[0])

    def test_encrypted_seed_restores_only_with_its_passphrase(self):
        path, address, lines, view = self.made()
        child = self.spawn(["--wallet-file=" + path, "--offline"])
        self.secret(child, "Wallet password: ", PASSWORD)
        child.expect(PROMPT)
        child.sendline("encrypted_seed")
        self.secret(child, "Wallet password: ", PASSWORD)
        self.secret(child, "Enter optional seed offset passphrase, empty to see raw seed: ", "salt and pepper")
        self.secret(child, "Confirm password: ", "salt and pepper")
        child.expect(PROMPT)
        block = clean(child.before)
        enc = " ".join(l for l in block.split("\n") if len(l.split()) in (8, 9) and "NOTE" not in l).split()
        self.assertEqual(len(enc), 25)
        self.assertNotEqual(enc, " ".join(lines).split())
        self.finish(child)
        with_pass, _ = self.restore("with", enc, "salt and pepper", extra=SMALL_TABLE)
        self.assertEqual(with_pass, address)
        without, _ = self.restore("without", enc, "", extra=SMALL_TABLE)
        self.assertNotEqual(without, address)

    def restore_multisig(self, name, seed_hex, passphrase=""):
        """A --restore-multisig-wallet dialogue; returns the output, up to the prompt or the end."""
        path = os.path.join(self.dir, name)
        child = self.spawn(["--generate-new-wallet=" + path, "--restore-multisig-wallet", "--offline",
                            "--restore-height=0"] + SMALL_TABLE)
        child.expect(r"Do you want to continue restoring a multisig wallet\? +\(Y/Yes/N/No\): ")
        child.sendline("y")
        self.secret(child, "Specify multisig seed: ", seed_hex)
        i = child.expect([END, "Enter seed offset passphrase, empty if none: "])
        if i == 0:
            return self.output(), None
        self.assertTrue(wait_for_hidden_entry(child))
        child.sendline(passphrase)
        self.secret(child, "Enter a new password for the wallet: ", PASSWORD)
        self.secret(child, "Confirm password: ", PASSWORD)
        i = child.expect([END, r"Do you want to do it now\? \(Y/Yes/N/No\): ", PROMPT])
        if i == 0:
            return self.output(), None
        if i == 1:
            child.sendline("n")
            child.expect(PROMPT)
        return self.output(), child

    def test_multisig_seed_restores_the_group_wallet(self):
        def scalar():
            return (int.from_bytes(os.urandom(64), "little") % GROUP_ORDER).to_bytes(32, "little").hex()

        # A 2/2 member's keys: one key share, the member's own signer key among the two.
        spend, view, share = scalar(), scalar(), scalar()
        group_spend_public = public_of(scalar())
        signers = [public_of(scalar()), public_of(spend)]
        blob = ((2).to_bytes(4, "little") + (2).to_bytes(4, "little")).hex() + "".join(
            [spend, group_spend_public, view, public_of(view), share] + signers)
        self.assertEqual(len(blob), 2 * (8 + 32 * (4 + 1 + 2)))

        out, child = self.restore_multisig("ms", blob)
        self.assertIsNotNone(child, out)
        address = re.search(r"Generated new 2/2 multisig wallet: (\S+)\n", out).group(1)
        sys.path.insert(0, HERE)
        from tx_proof_check import base58_decode
        raw = base58_decode(address)
        self.assertEqual(raw[-68:-36].hex(), group_spend_public)
        self.assertEqual(raw[-36:-4].hex(), public_of(view))
        self.assertEqual(raw[-4:], keccak.new(digest_bits=256, data=raw[:-4]).digest()[:4])
        # The seed command gives back the same bytes; the encrypted one hides them.
        child.sendline("seed")
        self.secret(child, "Wallet password: ", PASSWORD)
        child.expect(PROMPT)
        self.assertIn("\n" + blob + "\n", clean(child.before))
        child.sendline("encrypted_seed")
        self.secret(child, "Wallet password: ", PASSWORD)
        self.secret(child, "Enter optional seed offset passphrase, empty to see raw seed: ", "salt and pepper")
        self.secret(child, "Confirm password: ", "salt and pepper")
        child.expect(PROMPT)
        encrypted = re.search(r"\n([0-9a-f]{200,})\n", clean(child.before)).group(1)
        # IV, ciphertext of the same length, signature
        self.assertEqual(len(encrypted), len(blob) + 2 * (8 + 64))
        self.assertNotIn(blob[16:80], encrypted)
        self.finish(child)
        keys = keys_secrets(os.path.join(self.dir, "ms"))
        self.assertEqual(keys["spend_secret"], spend)
        self.assertEqual(keys["view_secret"], view)

        out, child = self.restore_multisig("again", encrypted, "salt and pepper")
        self.assertIsNotNone(child, out)
        self.assertIn("Generated new 2/2 multisig wallet: " + address, out)
        self.finish(child)

        for name, seed, passphrase, text in (
                ("wrong", encrypted, "salt", "Error: failed to generate new wallet: "),
                ("short", blob[:-64], "", "Error: failed to generate new wallet: "),
                ("stranger", blob[:-128] + public_of(scalar()), "", "Error: failed to generate new wallet: "),
                ("nothex", "zz" + blob[2:], "", "Error: Multisig seed failed verification")):
            with self.subTest(name):
                out, child = self.restore_multisig(name, seed, passphrase)
                self.assertIsNone(child, out)
                self.assertIn(text, out)
                self.assertFalse(os.path.exists(os.path.join(self.dir, name + ".keys")))

    def test_key_roads_and_their_refusals(self):
        path, address, lines, view = self.made()
        s = keys_secrets(path)
        # both keys
        target = os.path.join(self.dir, "keys")
        child = self.spawn(["--generate-from-keys=" + target, "--offline", "--restore-height=0"] + SMALL_TABLE)
        child.expect_exact("Standard address: ")
        child.sendline(address)
        self.secret(child, "Secret spend key: ", s["spend_secret"])
        self.secret(child, "Secret view key: ", s["view_secret"])
        self.secret(child, "Enter a new password for the wallet: ", PASSWORD)
        self.secret(child, "Confirm password: ", PASSWORD)
        child.expect_exact("Do you want to do it now? (Y/Yes/N/No): ")
        child.sendline("n")
        child.expect(PROMPT)
        self.assertIn("Generated new wallet: " + address, self.output())
        self.assertNotIn(s["spend_secret"], self.output())
        self.finish(child)

        # view only, with a wrong view key first
        for key, text in ((s["spend_secret"], "view key does not match standard address"),
                          (s["view_secret"][:63], "failed to parse view key secret key"),
                          (s["view_secret"][:63] + "x", "failed to parse view key secret key")):
            child = self.spawn(["--generate-from-view-key=" + os.path.join(self.dir, "bad"), "--offline"])
            child.expect_exact("Standard address: ")
            child.sendline(address)
            self.secret(child, "Secret view key: ", key)
            child.finish()
            self.assertIn("Error: " + text, self.output())
            self.assertFalse(os.path.exists(os.path.join(self.dir, "bad.keys")))

        target = os.path.join(self.dir, "view")
        child = self.spawn(["--generate-from-view-key=" + target, "--offline", "--restore-height=0"] + SMALL_TABLE)
        child.expect_exact("Standard address: ")
        child.sendline(address)
        self.secret(child, "Secret view key: ", s["view_secret"])
        self.secret(child, "Enter a new password for the wallet: ", PASSWORD)
        self.secret(child, "Confirm password: ", PASSWORD)
        child.expect_exact("Do you want to do it now? (Y/Yes/N/No): ")
        child.sendline("n")
        child.expect(PROMPT)
        self.assertIn("Generated new wallet: " + address, self.output())
        out = self.command(child, "seed")
        self.assertIn("Error: wallet is watch-only and has no seed", out)
        child.sendline("viewkey")
        self.secret(child, "Wallet password: ", PASSWORD)
        child.expect(PROMPT)
        self.assertIn("secret: " + s["view_secret"], clean(child.before))
        self.assertIn("public: " + s["record"]["view_public"], clean(child.before))
        self.assertIn("Error: wallet is watch-only and has no spend key", self.command(child, "spendkey"))
        self.finish(child)
        self.assertEqual(keys_doc(target)["members"]["watch_only"]["int"], 1)

        for typed, text in (("1/1", "Error: expected N > 1 and N <= M, but got: 1/1"),
                            ("3/2", "Error: expected N > 1 and N <= M, but got: 3/2"),
                            ("2/3", "Error: M/N is currently unsupported. "),
                            ("2-2", "Error: expected M/N, but got: 2-2")):
            child = self.spawn(["--generate-from-multisig-keys=" + os.path.join(self.dir, "ms"), "--offline"])
            child.expect_exact("Multisig type (input as M/N with M <= N and M > 1): ")
            child.sendline(typed)
            child.finish()
            self.assertIn("Error: " + text, self.output())

    def test_json_description(self):
        path, address, lines, view = self.made()
        s = keys_secrets(path)
        refused = os.path.join(self.dir, "refused.json")
        with open(refused, "w") as f:
            json.dump({"version": 2, "filename": os.path.join(self.dir, "never")}, f)
        child = self.spawn(["--generate-from-json=" + refused, "--offline"])
        child.finish()
        self.assertIn("Version 2 too new, we can only grok up to 1", self.output())
        self.assertFalse(os.path.exists(os.path.join(self.dir, "never.keys")))

        target = os.path.join(self.dir, "described")
        good = os.path.join(self.dir, "good.json")
        with open(good, "w") as f:
            json.dump({"version": 1, "filename": target, "scan_from_height": 7, "password": PASSWORD,
                       "spendkey": s["spend_secret"], "address": address}, f)
        child = self.spawn(["--generate-from-json=" + good, "--offline"])
        i = child.expect([PROMPT, r"Do you want to do it now\? \(Y/Yes/N/No\): "])
        if i == 1:
            child.sendline("n")
            child.expect(PROMPT)
        self.assertNotIn("welcome", self.output())
        self.finish(child)
        members = keys_doc(target)["members"]
        self.assertEqual(members["refresh_height"]["int"], 7)
        self.assertEqual(keys_secrets(target)["spend_secret"], s["spend_secret"])

    def test_option_conflicts(self):
        for args, text in (
                (["--testnet", "--stagenet"], "Can't specify more than one of --testnet and --stagenet"),
                (["--wallet-file=a", "--generate-new-wallet=b"], "can't specify more than one of --generate-new-wallet="),
                (["--wallet-file=a", "--subaddress-lookahead=1:2"], None),
                (["--restore-deterministic-wallet", "--non-deterministic", "--generate-new-wallet=x"],
                 "can't specify both --restore-deterministic-wallet or --restore-multisig-wallet and --non-deterministic"),
                (["--generate-new-wallet=x", "--restore-date=2023-1-5"], "date format must be YYYY-MM-DD"),
                (["--generate-new-wallet=x", "--restore-date=2023-ab-01"], "bad height parameter: 2023-ab-01")):
            with self.subTest(args):
                child = self.spawn(list(args) + ["--offline"])
                child.finish()
                out = self.output()
                if text:
                    self.assertIn("Error: " + text, out)
                self.assertNotEqual(child.exitstatus, 0)

    def test_interactive_choice(self):
        path, address, lines, view = self.made()
        child = self.spawn(["--offline"])
        child.expect_exact("Wallet file name (or Ctrl-C to quit): ")
        child.sendline("")
        child.expect_exact("Wallet name not valid. Please try again or use Ctrl-C to quit.")
        child.expect_exact("Wallet file name (or Ctrl-C to quit): ")
        child.sendline(os.path.join(self.dir, "fresh"))
        child.expect_exact("Confirm creation of new wallet named: ")
        child.expect_exact("  (Y/Yes/N/No): ")
        child.sendline("n")
        child.expect_exact("Wallet file name (or Ctrl-C to quit): ")
        child.sendline(path)
        child.expect_exact("Wallet and key files found, loading...")
        self.secret(child, "Wallet password: ", PASSWORD)
        child.expect(PROMPT)
        self.assertIn("Opened wallet: " + address, self.output())
        self.assertNotIn("welcome", self.output())
        self.finish(child)


class restore_height(shell_case):
    def restore_dialogue(self, words, args):
        path = os.path.join(self.dir, "back")
        child = self.spawn(["--generate-new-wallet=" + path, "--restore-deterministic-wallet"] + args + SMALL_TABLE)
        self.secret(child, "Specify Electrum seed: ", " ".join(words))
        self.secret(child, "Enter seed offset passphrase, empty if none: ", "")
        self.secret(child, "Enter a new password for the wallet: ", PASSWORD)
        self.secret(child, "Confirm password: ", PASSWORD)
        return path, child

    def test_without_a_daemon_dates_are_refused_and_heights_checked(self):
        path, address, lines, view = self.made()
        words = " ".join(lines).split()
        target, child = self.restore_dialogue(words, ["--offline"])
        child.expect_exact("Restore from specific blockchain height (optional, default 0): ")
        child.sendline("2024-01-01")
        child.expect_exact("Error: bad m_restore_height parameter: 2024-01-01")
        child.expect_exact("Restore from specific blockchain height (optional, default 0): ")
        child.sendline("99999999")
        child.expect_exact(" is not yet reached. The current estimated height is ")
        child.expect_exact("Still apply restore height?  (Y/Yes/N/No): ")
        child.sendline("n")
        child.expect_exact("Do you want to do it now? (Y/Yes/N/No): ")
        child.sendline("n")
        child.expect(PROMPT)
        self.finish(child)
        self.assertEqual(keys_doc(target)["members"]["refresh_height"]["int"], 0)

    def test_a_date_against_the_daemon(self):
        self.daemon = standin(self.dir, [version_route(height=100000), info_route(100000)])
        with open(self.daemon.scenario) as f:
            scenario = json.load(f)
        self.daemon.stop()
        scenario["chain"] = {"height": 100000, "first_timestamp": 1690000000, "seconds_per_block": 120}
        self.daemon = standin(self.dir, None, scenario=scenario)

        path, address, lines, view = self.made()
        words = " ".join(lines).split()
        target, child = self.restore_dialogue(words, ["--daemon-address=" + self.daemon.address, "--trusted-daemon",
                                                      "--daemon-ssl=disabled"])
        child.expect_exact("or alternatively from specific date (YYYY-MM-DD): ")
        child.sendline("2023-11-15")
        child.expect(r"Restore height is: (\d+)\r\n")
        height = int(child.match.group(1))
        child.expect_exact("Is this okay?  (Y/Yes/N/No): ")
        child.sendline("y")
        child.expect_exact("Do you want to do it now? (Y/Yes/N/No): ")
        child.sendline("n")
        child.expect(PROMPT)
        self.finish(child)
        # midnight of that day (UTC) is block 83386.7 of this chain; the search stops within
        # two days of blocks at one a minute below it
        self.assertTrue(83386 - 2880 <= height <= 83386, height)
        self.assertEqual(keys_doc(target)["members"]["refresh_height"]["int"], height)


class opening_and_saving(shell_case):
    def open(self, path, password=PASSWORD):
        child = self.spawn(["--wallet-file=" + path, "--offline"])
        self.secret(child, "Wallet password: ", password)
        return child

    def test_wrong_password_missing_keys_and_a_second_process(self):
        path, address, lines, view = self.made()
        child = self.open(path, "not it")
        child.finish()
        out = self.output()
        self.assertIn("Error: failed to load wallet: ", out)
        self.assertNotIn("You may want to remove the file", out)
        self.assertNotIn("not it", out)

        child = self.spawn(["--wallet-file=" + os.path.join(self.dir, "nothing"), "--offline"])
        child.finish()
        self.assertIn("Error: Key file not found. Failed to open wallet", self.output())
        self.assertNotIn("Wallet password", self.output())

        first = self.open(path)
        first.expect(PROMPT)
        second = self.spawn(["--wallet-file=" + path, "--offline", "--password=" + PASSWORD])
        second.finish()
        shown = clean(second.before)
        self.assertIn("is opened by another wallet program", shown)
        # The cache holds the sends' keys: no advice to remove it, but to close the holder.
        self.assertNotIn("You may want to remove the file", shown)
        self.assertIn("Error: Close the other program that has this wallet open and try again\n", shown)
        first.sendline("exit")
        first.finish()

    def test_load_failures_and_the_remove_hint(self):
        """One row per kind of failure in opening a wallet with the right password: only a
        cache that cannot be read earns the advice to remove it, and the advice names the
        cache, never the keys file. (A wrong password and a second process: the case above.)"""
        def cut(name, size=40):
            with open(name, "r+b") as f:
                f.truncate(size)

        def folder(name):
            os.remove(name)
            os.mkdir(name)

        def noise(name):
            with open(name, "wb") as f:
                f.write(bytes(range(256)) * 16)

        # (what, how the files are spoiled, the wallet option's value, more options,
        #  a line the failure prints, whether the hint follows)
        rows = [
            ("a cache cut short", lambda p: cut(p), "{}", [], "failed to load wallet: ", True),
            ("a cache that is a folder", lambda p: folder(p), "{}", [], 'failed to read file "{}"', True),
            ("a cache of foreign bytes", lambda p: noise(p), "{}", [], 'failed to deserialize "{}"', True),
            ("the keys file named, the cache cut short", lambda p: cut(p), "{}.keys", [],
             "failed to load wallet: ", True),
            ("a mainnet wallet opened on testnet", lambda p: None, "{}", ["--testnet"],
             "Mainnet wallet cannot be opened as testnet wallet", False),
            ("a mainnet wallet opened on stagenet", lambda p: None, "{}", ["--stagenet"],
             "Mainnet wallet cannot be opened as stagenet wallet", False),
            ("a keys file cut short", lambda p: cut(p + ".keys", 60), "{}", [], "failed to load wallet: ", False),
            ("a keys file that is a folder", lambda p: folder(p + ".keys"), "{}", [],
             'failed to read file "{}.keys"', False),
        ]
        for what, spoil, name, extra, shown, hint in rows:
            with self.subTest(what):
                # A fresh copy of the wallet over what the row before spoiled.
                for leftover in ("w", "w.keys"):
                    if os.path.isdir(os.path.join(self.dir, leftover)):
                        os.rmdir(os.path.join(self.dir, leftover))
                path, address, lines, view = self.made()
                spoil(path)
                child = self.spawn(["--wallet-file=" + name.format(path), "--offline", "--password=" + PASSWORD]
                                   + extra)
                child.finish()
                out = clean(child.before)
                self.assertIn("Error: failed to load wallet: ", out)
                self.assertIn(shown.format(path), out)
                self.assertNotIn("Close the other program", out)
                if hint:
                    self.assertIn('Error: You may want to remove the file "%s" and try again\n' % path, out)
                    self.assertNotIn("remove the file \"%s.keys\"" % path, out)
                else:
                    self.assertNotIn("You may want to remove the file", out)

    def test_save_watch_only_password_and_exit_store(self):
        path, address, lines, view = self.made()
        child = self.open(path)
        child.expect(PROMPT)
        self.assertIn("Wallet data saved", self.command(child, "save"))
        child.sendline("save_watch_only")
        self.secret(child, "Password for new watch-only wallet: ", PASSWORD)
        self.secret(child, "Confirm password: ", PASSWORD)
        child.expect(PROMPT)
        self.assertIn("Watch only wallet saved as: " + path + "-watchonly.keys", clean(child.before))
        self.assertEqual(keys_doc(path + "-watchonly")["members"]["watch_only"]["int"], 1)

        child.sendline("password")
        self.secret(child, "Wallet password: ", "wrong")
        child.expect(PROMPT)
        out = clean(child.before)
        self.assertLess(out.index("Error: invalid password"), out.index("Error: Your original password was incorrect."))
        child.sendline("password")
        self.secret(child, "Wallet password: ", PASSWORD)
        self.secret(child, "Enter a new password for the wallet: ", "second-pass")
        self.secret(child, "Confirm password: ", "second-pass")
        child.expect(PROMPT)
        # the cache file's time set back a minute, so the store at exit shows without waiting
        past = time.time() - 60
        os.utime(path, (past, past))
        before = os.path.getmtime(path)
        self.finish(child)
        self.assertGreater(os.path.getmtime(path), before)
        self.assertNotIn("second-pass", self.output())

        child = self.open(path, PASSWORD)
        child.finish()
        self.assertIn("Error: failed to load wallet: ", self.output())
        child = self.open(path, "second-pass")
        child.expect(PROMPT)
        child.sendline("exit")
        child.finish()

    def test_unattended_writes_that_fail_end_with_a_failure_status(self):
        path, address, lines, view = self.made()
        def read(name):
            with open(name, "rb") as f:
                return f.read()

        cache_at_start = read(path)

        def run(words, answer, limit):
            child = self.spawn(["--wallet-file=" + path, "--offline", "--password=" + PASSWORD] + words,
                               preexec_fn=limit)
            if answer:
                self.secret(child, "Wallet password: ", answer)
            child.finish()
            return child.exitstatus, self.output()

        for words, answer in ((["save"], None), (["set", "track-uses", "1"], PASSWORD)):
            status, out = run(words, answer, None)
            self.assertEqual(status, 0, words)
            self.assertNotIn("File too large", out)
            cache_before, keys_before = read(path), read(path + ".keys")
            status, out = run(words, answer, full_disk)
            self.assertEqual(status, 1, words)
            # the path and the system's reason
            failed = path + '.keys": File too large' if words[0] == "set" else path + '": File too large'
            self.assertIn("Error: failed to save file \"" + failed, out)
            self.assertFalse(os.path.exists(path + ".new"))
            self.assertFalse(os.path.exists(path + ".keys.new"))
            self.assertEqual(read(path), cache_before)
            self.assertEqual(read(path + ".keys"), keys_before)
        self.assertNotEqual(read(path), cache_at_start, "the unlimited runs stored")

    def test_the_shell_ends_with_a_failure_status_when_its_closing_store_failed(self):
        path, address, lines, view = self.made()

        closes = (("exit", lambda child: child.sendline("exit")),
                  ("end of input", lambda child: child.sendeof()),
                  ("Ctrl-C at the prompt", lambda child: child.sendintr()))
        for name, close in closes:
            for limit, status in ((None, 0), (full_disk, 1)):
                case = (name, "full disk" if limit else "room")
                child = self.spawn(["--wallet-file=" + path, "--offline", "--password=" + PASSWORD],
                                   expect_prompt=True, preexec_fn=limit)
                close(child)
                self.assertEqual(child.finish(300), status, case)
                out = self.output()
                if limit:
                    self.assertIn("Error: failed to save file \"" + path + '": File too large', out, case)
                else:
                    self.assertNotIn("failed to save", out, case)
                self.assertFalse(os.path.exists(path + ".new"), case)

    def test_the_password_option_leaves_the_process_list(self):
        path, address, lines, view = self.made()
        daemon_login, service_login = "node-user:node-secret-pw", "bm-user:bm-secret-pw"
        # a bad key would stop the start-up, so the prompt shows the key was read before it was masked
        client_key = "5e" * 32
        for args in (["--password=" + PASSWORD], ["--password", PASSWORD],
                     ["--password", PASSWORD, "--daemon-login", daemon_login,
                      "--bitmessage-login=" + service_login, "--rpc-client-secret-key", client_key],
                     ["--password=" + PASSWORD, "--daemon-login=" + daemon_login,
                      "--bitmessage-login", service_login, "--rpc-client-secret-key=" + client_key]):
            child = self.spawn(["--wallet-file=" + path, "--offline"] + args, expect_prompt=True)
            with open("/proc/%d/cmdline" % child.pid, "rb") as f:
                words = f.read().split(b"\0")
            shown = b" ".join(words)
            for secret in (PASSWORD, daemon_login, service_login, client_key):
                self.assertNotIn(secret.encode(), shown, args)
            values = [a for a in args if not a.startswith("--")] + [a.split("=", 1)[1] for a in args if "=" in a]
            for secret in values:
                self.assertTrue(any(w.endswith(b"*" * len(secret)) for w in words), (secret, words))
            self.assertIn(b"--wallet-file=" + path.encode(), words)
            self.finish(child)

        # The seed of a restore, in both forms and abbreviated as the parser allows, beside
        # an abbreviated daemon login; read at the first question, after the options.
        seed = " ".join(" ".join(lines).split())
        restored = os.path.join(self.dir, "restored")
        for args in (["--electrum-seed", seed], ["--electrum-seed=" + seed],
                     ["--electrum-se", seed, "--daemon-log=" + daemon_login],
                     ["--electrum=" + seed, "--daemon-log", daemon_login]):
            child = self.spawn(["--generate-new-wallet", restored, "--restore-deterministic-wallet", "--offline",
                                "--restore-height=0", "--password", PASSWORD] + args)
            child.expect_exact("Enter seed offset passphrase, empty if none: ")
            with open("/proc/%d/cmdline" % child.pid, "rb") as f:
                words = f.read().split(b"\0")
            shown = b" ".join(words)
            for secret in (PASSWORD, seed, daemon_login):
                self.assertNotIn(secret.encode(), shown, args)
            values = [PASSWORD] + [a for a in args if not a.startswith("--")]
            values += [a.split("=", 1)[1] for a in args if "=" in a]
            for secret in values:
                self.assertTrue(any(w.endswith(b"*" * len(secret)) for w in words), (secret, words))
            self.assertIn(restored.encode(), words)
            child.close()
            self.assertFalse(os.path.exists(restored + ".keys"))

    def test_keys_and_refusals(self):
        path, address, lines, view = self.made()
        s = keys_secrets(path)
        child = self.open(path)
        child.expect(PROMPT)
        child.sendline("spendkey")
        self.secret(child, "Wallet password: ", PASSWORD)
        child.expect(PROMPT)
        out = clean(child.before)
        spend = re.search(r"secret: ([0-9a-f]{64})\n", out).group(1)
        public = re.search(r"public: ([0-9a-f]{64})\n", out).group(1)
        self.assertEqual(spend, s["spend_secret"])
        self.assertEqual(public_of(spend), public)
        child.sendline("viewkey")
        self.secret(child, "Wallet password: ", PASSWORD)
        child.expect(PROMPT)
        out = clean(child.before)
        secret = re.search(r"secret: ([0-9a-f]{64})\n", out).group(1)
        self.assertEqual(secret, view_from_spend(spend))
        self.assertEqual(public_of(secret), re.search(r"public: ([0-9a-f]{64})\n", out).group(1))
        child.sendline("seed")
        self.secret(child, "Wallet password: ", "wrong")
        child.expect(PROMPT)
        self.assertIn("Error: invalid password", clean(child.before))
        self.assertNotIn(lines[0], clean(child.before))
        # the refresh commands are there; offline, they end at the connection check
        self.assertIn("Error: wallet failed to connect to daemon, because it is set to offline mode",
                      self.command(child, "refresh"))
        self.assertIn("Error: usage: scan_tx <txid> [<txid> ...]", self.command(child, "scan_tx"))
        for c in ("rescan_bc", "rescan_spent"):
            self.assertNotIn("not available", self.command(child, c))
        self.assertRegex(self.command(child, "restore_height"), r"^\d+\n")
        # the language change reaches the keys file
        child.sendline("set seed language")
        self.secret(child, "Wallet password: ", PASSWORD)
        child.expect_exact("Enter the number corresponding to the language of your choice: ")
        child.sendline("2")
        child.expect(PROMPT)
        self.finish(child)
        doc = keys_doc(path)
        self.assertEqual(bytes.fromhex(doc["members"]["seed_language"]["string_hex"]).decode(), "Español")

    def test_log_level_4_holds_no_secret(self):
        path, address, lines, view = self.made()
        s = keys_secrets(path)
        child = self.spawn(["--wallet-file=" + path, "--offline", "--log-level=4"])
        self.secret(child, "Wallet password: ", PASSWORD)
        child.expect(PROMPT)
        for c in ("seed", "viewkey", "spendkey"):
            child.sendline(c)
            self.secret(child, "Wallet password: ", PASSWORD)
            child.expect(PROMPT)
        self.finish(child)
        with open(self.log) as f:
            logged = f.read()
        for secret in (PASSWORD, s["spend_secret"], s["view_secret"], lines[0].split()[0] + " " + lines[0].split()[1]):
            self.assertNotIn(secret, logged)


class settings(shell_case):
    CHANGES = [
        ("always-confirm-transfers", "0", "always_confirm_transfers", 0),
        ("refresh-type", "no-coinbase", "refresh_type", 2),
        ("priority", "normal", "default_priority", 2),
        ("max-reorg-depth", "7", "max_reorg_depth", 7),
        ("inactivity-lock-timeout", "0", "inactivity_lock_timeout", 0),
        ("export-format", "ascii", "export_format", 1),
        ("subaddress-lookahead", "60:250", "subaddress_lookahead_major", 60),
        ("credits-target", "100", "credits_target", 100),
    ]

    def test_changes_survive_reopening_and_reach_the_keys_file(self):
        path, address, lines, view = self.made()
        child = self.spawn(["--wallet-file=" + path, "--offline"])
        self.secret(child, "Wallet password: ", PASSWORD)
        child.expect(PROMPT)
        # order P: a bad value asks no password
        self.assertIn("Error: invalid value", self.command(child, "set max-reorg-depth 0x10"))
        self.assertIn('Error: set "track-uses": needs an argument (0 or 1)', self.command(child, "set track-uses"))
        for name, value, key, stored in self.CHANGES:
            child.sendline("set %s %s" % (name, value))
            self.secret(child, "Wallet password: ", PASSWORD)
            child.expect(PROMPT)
            self.assertNotIn("Error", clean(child.before), name)
        self.finish(child)
        members = keys_doc(path)["members"]
        for name, value, key, stored in self.CHANGES:
            self.assertEqual(members[key]["int"], stored, key)
        child = self.spawn(["--wallet-file=" + path, "--offline"])
        self.secret(child, "Wallet password: ", PASSWORD)
        child.expect(PROMPT)
        listing = self.command(child, "set")
        for line in ("always-confirm-transfers = 0", "refresh-type = no-coinbase", "priority = 2 (normal)",
                     "max-reorg-depth = 7", "export-format = ascii", "subaddress-lookahead = 60:250",
                     "credits-target = 100", "setup-background-mining = no"):
            self.assertIn(line + "\n", listing)
        # both device commands refuse software keys with that one line
        for name in ("hw_reconnect", "hw_key_images_sync"):
            self.assertEqual(self.command(child, name).strip(), "Error: command only supported by HW wallet", name)
        self.finish(child)


    def test_background_sync_setting(self):
        path, address, lines, view = self.made()
        child = self.spawn(["--wallet-file=" + path, "--offline"])
        self.secret(child, "Wallet password: ", PASSWORD)
        child.expect(PROMPT)
        for bad in ("on", "Off"):
            out = self.command(child, "set background-sync " + bad)
            self.assertEqual(out.strip().split("\n")[-2:],
                             ["Error: failed to parse background sync type", "Error: invalid option"])
        child.sendline("set background-sync custom-background-password")
        self.secret(child, "Wallet password: ", "wrong")
        child.expect(PROMPT)
        self.assertIn("Error: invalid password", clean(child.before))
        self.assertNotIn("custom password for the background", clean(child.before))
        child.sendline("set background-sync custom-background-password")
        self.secret(child, "Wallet password: ", PASSWORD)
        self.secret(child, "Enter a custom password for the background sync cache: ", "bg-pass-9")
        self.secret(child, "Confirm password: ", "bg-pass-9")
        child.expect(PROMPT)
        self.assertNotIn("Error", clean(child.before))
        self.assertIn("background-sync = custom-background-password\n", self.command(child, "set"))
        self.finish(child)
        self.assertTrue(os.path.exists(path + ".background"))
        self.assertTrue(os.path.exists(path + ".background.keys"))
        self.assertNotIn("bg-pass-9", self.output())
        self.assertEqual(keys_doc(path)["members"]["background_sync_type"]["int"], 2)


class daemon_commands(shell_case):
    def start(self, routes):
        self.daemon = standin(self.dir, routes)
        path, address, lines, view = self.made()
        child = self.spawn(["--wallet-file=" + path, "--daemon-address=" + self.daemon.address, "--trusted-daemon",
                            "--daemon-ssl=disabled"])
        self.secret(child, "Wallet password: ", PASSWORD)
        child.expect(PROMPT)
        return child, address

    def test_set_daemon_status_and_heights(self):
        child, address = self.start([version_route(height=12), info_route(12),
                                     status_route("/mining_status", "OK",
                                                  [{"key": "active", "type": "bool", "value": False},
                                                   {"key": "is_background_mining_enabled", "type": "bool", "value": False}])])
        out = self.command(child, "status")
        self.assertIn("Refreshed ", out)
        self.assertIn("/12, syncing, daemon RPC v3.5, no SSL", out)
        self.assertIn("\n12\n", "\n" + self.command(child, "bc_height"))
        out = self.command(child, "set_daemon node.example.com")
        self.assertIn("Error: This is not Tor/I2P address, and is not a trusted daemon.", out)
        self.assertIn("Error: Either use your own trusted node, connect via Tor or I2P, or pass this-is-probably-a-spy-node and be spied on.", out)
        self.assertIn("Error: Expected trusted, untrusted or this-is-probably-a-spy-node got Trusted",
                      self.command(child, "set_daemon node.example.com Trusted"))
        self.assertIn("Error: Unexpected array length - Exited simple_wallet::set_daemon()", self.command(child, "set_daemon a:1"))
        self.assertIn("Error: This does not seem to be a valid daemon URL.", self.command(child, "set_daemon [::1]:5"))
        out = self.command(child, "set_daemon " + self.daemon.address)
        self.assertIn("Daemon set to %s, trusted" % self.daemon.address, out)
        self.finish(child)

    def test_public_nodes_and_a_daemon_of_another_major_version(self):
        def node(host, port, seen, price):
            return {"fields": [{"key": "host", "type": "string", "value": host},
                               {"key": "last_seen", "type": "uint64", "value": seen},
                               {"key": "rpc_port", "type": "uint16", "value": port},
                               {"key": "rpc_credits_per_hash", "type": "uint32", "value": price}]}
        now = int(time.time())
        nodes = {"path": "/get_public_nodes", "replies": [{"fields": [
            {"key": "status", "type": "string", "value": "OK"},
            {"key": "white", "type": "array", "element": "object",
             "value": [node("10.0.0.1", 31781, 0, 0), node("10.0.0.2", 31781, now - 120, 2 * 16777216)]},
            {"key": "gray", "type": "array", "element": "object",
             "value": [node("10.0.0.3", 31782, now - 7200, 16777216 // 2)]}]}]}
        child, address = self.start([version_route(), info_route(), nodes])
        out = self.command(child, "public_nodes")
        rows = [l for l in out.split("\n") if l.strip()]
        self.assertEqual(rows[0], "%32s %12s %16s" % ("address", "credits/hash", "last_seen"))
        self.assertEqual(rows[1].split()[:2], ["10.0.0.3:31782", "0.500"])
        self.assertEqual(rows[2].split()[:2], ["10.0.0.2:31781", "2.000"])
        self.assertEqual(rows[3], "%32s %12s %16s" % ("10.0.0.1:31781", "0.000", "never"))
        self.assertEqual(len(rows[1]), 32 + 1 + 12 + 1 + 16)
        self.assertEqual(rows[4], "Most of these nodes are probably spies. You should not use them unless connecting via Tor or I2P")
        self.assertIn("/get_public_nodes", [r["path"] for r in self.daemon.requests()])

        old = standin.__new__(standin)
        directory = os.path.join(self.dir, "old")
        os.mkdir(directory)
        old.__init__(directory, [version_route(version=0x20009)])
        try:
            out = self.command(child, "set_daemon " + old.address)
            self.assertIn("Error: Daemon uses a different RPC major version (2) than the wallet (3): %s. Either update "
                          "one of them, or use --allow-mismatched-daemon-version." % old.address, out)
            self.assertIn("Error: Failed to connect to daemon", out)
            # the start-up login is not sent to another daemon
            self.assertTrue(all("authorization" not in [h[0].lower() for h in r.get("headers", [])]
                                for r in old.requests()))
        finally:
            old.stop()
        self.finish(child)

    def test_rpc_payment_info_without_and_with_charges(self):
        free = {"method": "rpc_access_info", "replies": [{"fields": [
            {"key": "diff", "type": "uint64", "value": 0},
            {"key": "credits_per_hash_found", "type": "uint64", "value": 0},
            {"key": "seed_hash", "type": "string", "value": "00" * 32},
            {"key": "next_seed_hash", "type": "string", "value": "00" * 32},
            {"key": "status", "type": "string", "value": "OK"}]}]}
        child, address = self.start([version_route(), info_route(), free])
        out = self.command(child, "rpc_payment_info")
        self.assertRegex(out, r"RPC client ID: <[0-9a-f]{64}>\n")
        self.assertIn("No payment needed for node use", out)
        self.assertIn("Error: Daemon does not require payment for RPC access", self.command(child, "start_mining_for_rpc"))
        self.assertIn("Error: usage: start_mining_for_rpc [<number_of_threads>]", self.command(child, "start_mining_for_rpc 70000"))
        self.finish(child)
        self.daemon.stop()

        directory = os.path.join(self.dir, "paid")
        os.mkdir(directory)
        self.daemon = standin(directory, None, scenario={
            "routes": [version_route(), info_route()],
            "credits": {"diff": 20000, "credits_per_hash": 100, "cookie": 1, "height": 10, "seed_height": 0,
                        "seed_hash": "00" * 32, "next_seed_hash": "00" * 32, "hashing_blob": "00" * 76,
                        "top_hash": "ab" * 32, "balance": 0, "costs": {}}})
        path = os.path.join(self.dir, "w")
        child = self.spawn(["--wallet-file=" + path, "--daemon-address=" + self.daemon.address, "--trusted-daemon",
                            "--daemon-ssl=disabled"])
        self.secret(child, "Wallet password: ", PASSWORD)
        child.expect(PROMPT)
        # The idle thread's payment check runs at its first wake; with the initial
        # threshold of -1 it must not go after credits on its own.
        time.sleep(4)
        self.assertEqual([], [r for r in self.daemon.requests()
                              if r["json"] and r["json"].get("method", "").startswith("rpc_access")])
        out = self.command(child, "rpc_payment_info")
        self.assertIn("Using daemon: " + self.daemon.address, out)
        self.assertIn("Payments required for node use, current credits: 0", out)
        self.assertIn("Credits target: 50000", out)
        self.assertIn("Difficulty: 20000, 100 credits per hash found, 0.005 credits/hash", out)
        self.assertIn("Not mining", out)
        out = self.command(child, "start_mining_for_rpc 1")
        self.assertIn("Starting mining for RPC access: diff 20000, 0.005000 credits/hash - this is low", out)
        self.assertIn("Run stop_mining_for_rpc to stop", out)
        self.assertEqual("", self.command(child, "stop_mining_for_rpc").strip())
        self.assertIn("Not mining", self.command(child, "rpc_payment_info"))
        self.finish(child)

    def test_mining_and_save_bc(self):
        child, address = self.start([version_route(), info_route(),
                                     status_route("/start_mining"), status_route("/stop_mining"),
                                     status_route("/save_bc", "BUSY"),
                                     status_route("/mining_status", "OK",
                                                  [{"key": "active", "type": "bool", "value": True},
                                                   {"key": "is_background_mining_enabled", "type": "bool", "value": False}])])
        self.assertIn("Mining started in daemon", self.command(child, "start_mining 2 1 0"))
        self.assertIn("Error: invalid argument: must be either 0/1, true/false, y/n, yes/no", self.command(child, "start_mining 2 maybe"))
        self.assertIn("Error: usage: start_mining [<number_of_threads>] [bg_mining] [ignore_battery]", self.command(child, "start_mining 0"))
        self.assertIn("Mining started in daemon", self.command(child, "start_mining"))
        self.assertIn("Mining stopped in daemon", self.command(child, "stop_mining"))
        self.assertIn("Error: blockchain can't be saved: daemon is busy. Please try again later.", self.command(child, "save_bc"))
        bodies = [r["json"] for r in self.daemon.calls("/start_mining")]
        self.assertEqual(len(bodies), 2)
        self.assertEqual(bodies[0]["threads_count"], 2)
        self.assertTrue(bodies[0]["do_background_mining"])
        self.assertFalse(bodies[0]["ignore_battery"])
        self.assertEqual(bodies[0]["miner_address"], address)
        self.assertEqual(bodies[1]["threads_count"], 1)
        self.assertFalse(bodies[1]["do_background_mining"])
        self.finish(child)


if __name__ == "__main__":
    BINARY = sys.argv[1]
    STANDIN = sys.argv[2]
    with open(sys.argv[3]) as f:
        _, PASSWORD_KEY, _, MEMORY_KEY = f.readline().split()
    if sys.argv[4:5] == ["--without"]:
        # Every case but those of the classes named, so that a new class runs without a word.
        left_out = set(sys.argv[5:])
        module = sys.modules[__name__]
        unknown = [n for n in left_out if not isinstance(getattr(module, n, None), type)]
        if unknown:
            sys.exit("no such case class: %s" % " ".join(unknown))

        def cases(suite):
            for t in suite:
                if isinstance(t, unittest.TestSuite):
                    yield from cases(t)
                elif type(t).__name__ not in left_out:
                    yield t

        chosen = unittest.TestSuite(cases(unittest.defaultTestLoader.loadTestsFromModule(module)))
        sys.exit(0 if unittest.TextTestRunner(verbosity=2).run(chosen).wasSuccessful() else 1)
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[4:])
