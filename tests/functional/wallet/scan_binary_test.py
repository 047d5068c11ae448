#!/usr/bin/python3
"""Scanning through the real tavrel-wallet-cli under a pseudo-terminal against the test
node: payments to subaddresses found at their indices (accounts created on the way,
the lookahead reach moving), a pool payment seen and then mined, scan_tx of a pool
transaction, a seed restore above the chain's start fast-syncing block ids, Ctrl-C
during a refresh and during one that waits for the automatic refresh, and the prompt of a
node whose every reply comes late. Signed payments come from the spend maker, which follows the node's
chain; the subaddress keys it pays to are derived here on Python integers and
Cryptodome's Keccak, not by the wallet.

usage: scan_binary_test.py <wallet binary> <test node binary> <spend maker> <daemon stand-in> <clock shim>
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "wallet"))
sys.path.insert(0, os.path.join(HERE, ".."))
import scan_model  # noqa: E402
from framework import console, node as node_process, proxy, wallet_process  # noqa: E402
from framework.console import PROMPT  # noqa: E402

ed = scan_model.ed
WALLET = NODE = MAKER = STANDIN = CLOCK_SHIM = None
ANSI = re.compile(r"\x1b\[[0-9;]*m")
PASSWORD = "scan-pass-1"
PAYER_SEED = "7"
COIN = 10 ** 8


def clean(text):
    return ANSI.sub("", text).replace("\r\n", "\n")


def money(atomic):
    return "%d.%08d" % (atomic // COIN, atomic % COIN)


def subaddress_keys(view_secret_hex, spend_public_hex, major, minor):
    """(spend public, view public) of subaddress (major, minor), in hex."""
    a = int.from_bytes(bytes.fromhex(view_secret_hex), "little")
    B = ed.decode(bytes.fromhex(spend_public_hex))
    if (major, minor) == (0, 0):
        return spend_public_hex, ed.encode(ed.mul(a, ed.G)).hex()
    m = scan_model.hs(b"SubAddr\x00" + bytes.fromhex(view_secret_hex) + struct.pack("<II", major, minor))
    D = ed.add(B, ed.mul(m, ed.G))
    return ed.encode(D).hex(), ed.encode(ed.mul(a, D)).hex()


class shell:
    """The wallet program under a pseudo-terminal; every prompt it asks on the way to
    the command prompt answered."""

    def __init__(self, test, args, answers=(), env=None):
        self.test = test
        self.child = console.console(WALLET, args, env=env or test.env(), cwd=test.dir, echo=False)
        self.transcript = self.child.transcript
        self.answers = list(answers)

    def until_prompt(self, timeout=600):
        text = ""
        while True:
            patterns = [PROMPT, r"(Enter password[^:\n]*|Wallet password): ",
                        r"Do you want to do it now\? \(Y/Yes/N/No\): "] + [p for p, _ in self.answers]
            i = self.child.expect(patterns, timeout=timeout)
            text += self.child.before.replace("\r\n", "\n")
            if i == 0:
                return text
            if i == 1:
                self.child.sendline(PASSWORD)
            elif i == 2:
                self.child.sendline("n")
            else:
                self.child.sendline(self.answers[i - 3][1])

    def command(self, line, timeout=600):
        self.child.sendline(line)
        return self.until_prompt(timeout)

    def exit(self):
        self.child.exit(120)


class standin(node_process.daemon_standin):
    """The scripted daemon on loopback; every request it gets lands in its record file."""

    def __init__(self, directory, routes):
        folder = tempfile.mkdtemp(dir=directory)
        scenario = os.path.join(folder, "scenario.json")
        with open(scenario, "w") as f:
            json.dump({"routes": routes}, f)
        super().__init__(STANDIN, scenario, os.path.join(folder, "record.jsonl"))

    def count(self, path):
        if not os.path.exists(self.record):
            return 0
        with open(self.record) as f:
            return sum(1 for line in f if line.strip() and json.loads(line)["path"] == path)


# The wallet generate() made: (folder holding "wallet" and "wallet.keys", its address).
_generated = []


class scan_binary(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.record = os.path.join(self.dir, "requests.jsonl")
        self.node = node_process.node(NODE, os.path.join(self.dir, "node"), "--request-record", self.record)
        self.proxy = None
        self.seen = []
        with open(os.path.join(self.dir, "pw"), "w") as f:
            f.write(PASSWORD)
        self.payer = subprocess.check_output([MAKER, "address", PAYER_SEED]).decode().strip()

    def tearDown(self):
        wallet_process.stop_node_folder(self)

    def args(self, *extra, port=None):
        return ["--log-file=" + os.path.join(self.dir, "w.log"), "--password-file", os.path.join(self.dir, "pw"),
                "--daemon-address", "127.0.0.1:%d" % (port or self.node.port), "--trusted-daemon",
                "--shared-ringdb-dir", os.path.join(self.dir, "ringdb")] + list(extra)

    def env(self):
        return wallet_process.shell_env(self.dir)

    def generate(self, name):
        """A new wallet's path and address. Made once per run through the program, against
        a node that holds its genesis block only, as every case's node does when it asks;
        the other cases get a copy of its files."""
        path = os.path.join(self.dir, name)
        if _generated:
            folder, address = _generated[0]
            for suffix in ("", ".keys"):
                shutil.copy2(os.path.join(folder.name, "wallet" + suffix), path + suffix)
            return path, address
        made = subprocess.run([WALLET] + self.args("--generate-new-wallet", path, "--mnemonic-language", "English",
                                                   "version"),
                              env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                              timeout=1200)
        out = clean(made.stdout.decode())
        address = re.search(r"Generated new wallet: ([0-9A-Za-z]+)", out).group(1)
        folder = tempfile.TemporaryDirectory()
        for suffix in ("", ".keys"):
            shutil.copy2(path + suffix, os.path.join(folder.name, "wallet" + suffix))
        _generated.append((folder, address))
        return path, address

    def pay(self, skip, *txs):
        """Signed transactions from the payer, one per list of (keys, subaddress, amount)."""
        lists = [",".join("%s:%s:%d:%d" % (k[0], k[1], 1 if sub else 0, amount) for k, sub, amount in tx) for tx in txs]
        out = subprocess.run([MAKER, "pay", str(self.node.port), PAYER_SEED, str(skip)] + lists, stdout=subprocess.PIPE,
                             timeout=600, check=True)
        return json.loads(out.stdout)

    def submit(self, tx):
        answer = self.node.send(tx["hex"])
        self.assertEqual(answer["status"], "OK", answer)

    def receipts(self, raw):
        """Every green receipt line, also recorded in self.seen."""
        found = re.findall(r"\x1b\[0;32m\rHeight (\d+), txid <([0-9a-f]{64})>, ([0-9.]+), idx (\d+)/(\d+)\x1b\[0m",
                           raw)
        self.seen.extend(found)
        return found

    def balance(self, raw):
        m = re.search(r"^Balance: ([0-9.]+), unlocked balance: ([0-9.]+)", clean(raw), re.M)
        self.assertIsNotNone(m, clean(raw))
        return m.group(1), m.group(2)

    def keys(self, w, which):
        text = clean(w.command(which))
        return (re.search(r"^secret: ([0-9a-f]{64})$", text, re.M).group(1),
                re.search(r"^public: ([0-9a-f]{64})$", text, re.M).group(1))

    def requested_paths(self):
        with open(self.record) as f:
            return [json.loads(line)["path"] for line in f if line.strip()]

    def test_subaddresses_pool_and_restore(self):
        path, address = self.generate("w")
        # Below 40 nothing is the wallet's, so a restore from 40 must end with the same balance.
        self.assertEqual(self.node.mine(45, self.payer), 46)
        self.assertEqual(self.node.mine(20, address), 66)
        self.assertEqual(self.node.mine(20, self.payer), 86)

        # Through a proxy, so that one answer can come from the scripted daemon below.
        self.proxy = proxy.slow_proxy(self.node.port)
        w = shell(self, self.args("--wallet-file", path, port=self.proxy.port))
        start = w.until_prompt()
        self.assertIn("Refresh done, blocks received: 85", clean(start), clean(start))
        self.assertEqual([int(r[0]) for r in self.receipts(start)], list(range(46, 66)))
        self.assertNotIn("Error", clean(w.command("set auto-refresh 0")))
        a_secret, _ = self.keys(w, "viewkey")
        _, b_public = self.keys(w, "spendkey")
        sub = {i: subaddress_keys(a_secret, b_public, *i) for i in ((0, 0), (0, 150), (3, 7), (0, 349), (0, 400))}

        # One transaction to (0,0), (0,150) and (3,7): additional keys, every output found.
        amounts = {(0, 0): 1 * COIN + 1, (0, 150): 2 * COIN + 20, (3, 7): 3 * COIN + 300}
        first = self.pay(0, [(sub[i], i != (0, 0), amounts[i]) for i in amounts])[0]
        self.submit(first)
        self.assertEqual(self.node.mine(1, self.payer), 87)
        raw = w.command("refresh")
        got = sorted((int(m), int(n), a) for h, t, a, m, n in self.receipts(raw) if t == first["id"] and h == "86")
        self.assertEqual(got, sorted((i[0], i[1], money(a)) for i, a in amounts.items()), clean(raw))

        # Accounts 1 and 2 came with 3, untitled; account 3 holds its payment.
        table = clean(w.command("account"))
        for i in (1, 2, 3):
            row = re.search(r"^ +%d \S+ +([0-9.]+) +([0-9.]+) +Untitled account$" % i, table, re.M)
            self.assertIsNotNone(row, table)
            self.assertEqual(row.group(1), money(amounts[(3, 7)]) if i == 3 else money(0), table)
        self.assertIsNone(re.search(r"^ +4 ", table, re.M), table)

        # (0,150) moved the reach of account 0 to minor 349: a payment to 400 is missed,
        # one to 349 found; each a transaction to one subaddress alone (key r*D).
        far, near = self.pay(0, [(sub[(0, 400)], True, 4 * COIN)], [(sub[(0, 349)], True, 5 * COIN + 5)])
        self.submit(far)
        self.submit(near)
        self.assertEqual(self.node.mine(1, self.payer), 88)
        raw = w.command("refresh")
        self.assertEqual([(r[1], r[2], r[3], r[4]) for r in self.receipts(raw)],
                         [(near["id"], money(5 * COIN + 5), "0", "349")], clean(raw))

        detail = clean(w.command("balance detail"))
        for minor, amount in ((150, amounts[(0, 150)]), (349, 5 * COIN + 5)):
            row = re.search(r"^ +%d \S+ +%s +([0-9.]+) +1 " % (minor, re.escape(money(amount))), detail, re.M)
            self.assertIsNotNone(row, detail)
        self.assertIsNone(re.search(r"^ +400 ", detail, re.M), detail)
        total, unlocked = self.balance(w.command("balance"))

        # Two pool payments: one picked up by scan_tx, the other by a refresh; the
        # wallet's chain stays where it was; mined, they become receipts at their block.
        by_scan, by_refresh = self.pay(0, [(sub[(0, 0)], False, 6 * COIN)], [(sub[(0, 150)], True, 7 * COIN)])
        self.submit(by_scan)
        self.submit(by_refresh)
        status = clean(w.command("status"))
        self.assertIn("Refreshed 88/88", status, status)
        # A daemon whose entry claims another id than the one asked for is refused, and
        # nothing of the transaction is taken.
        before_scan = self.balance(w.command("balance"))
        wrong = {"status": "OK", "txs": [{"tx_hash": by_refresh["id"], "as_hex": by_scan["hex"], "in_pool": True,
                                          "block_height": 0, "block_timestamp": 0, "output_indices": [],
                                          "double_spend_seen": False}]}
        daemon = standin(self.dir, [{"path": "/gettransactions", "replies": [wrong]}])
        try:
            self.proxy.divert("/gettransactions", daemon.port, 1)
            raw = clean(w.command("scan_tx " + by_scan["id"]))
            self.proxy.divert(None, None, 0)
            self.assertEqual([ln for ln in raw.splitlines() if "Error" in ln],
                             ["Error: Failed to get transaction from daemon"], raw)
            self.assertEqual(daemon.count("/gettransactions"), 1)
        finally:
            daemon.stop()
        self.assertEqual(self.balance(w.command("balance")), before_scan)
        self.assertIn("Refreshed 88/88", clean(w.command("status")))
        raw = w.command("scan_tx " + by_scan["id"])
        self.assertNotIn("Error", clean(raw))
        self.assertIn("Refreshed 88/88", clean(w.command("status")))
        pool_total, pool_unlocked = self.balance(w.command("balance"))
        self.assertEqual(pool_unlocked, unlocked)
        self.assertEqual(pool_total, money(int(total.replace(".", "")) + 6 * COIN))
        raw = w.command("refresh")
        self.assertEqual(self.receipts(raw), [], clean(raw))
        self.assertEqual(self.balance(raw), (money(int(total.replace(".", "")) + 13 * COIN), unlocked))
        self.assertEqual(self.node.mine(1, self.payer), 89)
        raw = w.command("refresh")
        self.assertEqual(sorted((r[0], r[1], r[2], r[3], r[4]) for r in self.receipts(raw)),
                         sorted([("88", by_scan["id"], money(6 * COIN), "0", "0"),
                                 ("88", by_refresh["id"], money(7 * COIN), "0", "150")]), clean(raw))
        final = self.balance(raw)
        self.assertEqual(final, (money(int(total.replace(".", "")) + 13 * COIN), unlocked))
        seed = " ".join(re.findall(r"^[a-z ]+$", clean(w.command("seed")).split("outside of your immediate control.")[1],
                                   re.M)).split()
        self.assertEqual(len(seed), 25)
        w.exit()

        # The seed restored from height 40: block ids below it by /gethashes.bin, the
        # same receipts from 46 on and the same balance.
        before = len(self.requested_paths())
        original = sorted(set(self.seen))
        restored = os.path.join(self.dir, "w2")
        r = shell(self, self.args("--generate-new-wallet", restored, "--restore-deterministic-wallet",
                                  "--electrum-seed", " ".join(seed), "--restore-height", "40"),
                  answers=[(r"seed offset passphrase, empty if none: ", ""), (r"Enter seed offset passphrase[^:]*: ", ""),
                           (r"Is this okay\?[^:]*: ", "y")])
        raw = r.until_prompt()
        self.assertIn("Refresh done", clean(raw), clean(raw))
        self.assertEqual(sorted(set(self.receipts(raw))), original, clean(raw))
        self.assertEqual(self.balance(r.command("balance")), final)
        self.assertIn("/gethashes.bin", self.requested_paths()[before:])
        r.exit()

    @staticmethod
    def stops_asked(log):
        with open(log, errors="replace") as f:
            return f.read().count("Refresh asked to stop")

    def shell_behind_held_proxy(self, env=None):
        """A wallet with 30 blocks mined to it, open in the shell (in env, if given) and
        refreshed, that talks to the node through a proxy that can hold its block downloads
        back; its log says when a stop reached the refresh."""
        path, address = self.generate("w")
        self.assertEqual(self.node.mine(30, address), 31)
        self.proxy = proxy.slow_proxy(self.node.port, held=["/getblocks.bin"])
        log = os.path.join(self.dir, "w.log")
        w = shell(self, self.args("--wallet-file", path, "--log-level", "0,wallet.zurezudozaza:INFO",
                                  port=self.proxy.port), env=env)
        start = w.until_prompt()
        self.assertIn("Refresh done, blocks received: 30", clean(start), clean(start))
        return path, address, log, w

    def test_ctrl_c_ends_a_refresh_not_the_shell(self):
        path, address, log, w = self.shell_behind_held_proxy()
        self.assertNotIn("Error", clean(w.command("set auto-refresh 0")))
        first = self.balance(w.command("balance"))
        self.assertEqual(self.node.mine(30, address), 61)

        # The download is held until the Ctrl-C has reached the refresh.
        self.proxy.hold()
        asked_before = len(self.proxy.paths)
        w.child.sendline("refresh")
        w.child.expect_exact("Starting refresh...")
        # Any request of this refresh's download counts, even when another one came after it.
        deadline = time.time() + 600
        while "/getblocks.bin" not in self.proxy.paths[asked_before:] and time.time() < deadline:
            time.sleep(0.1)
        self.assertIn("/getblocks.bin", self.proxy.paths[asked_before:])
        # From here nothing passes, as on a stalled link, until the shell is back.
        self.proxy.hold(every=True)
        raw = self.stop_on_a_held_link(w, log)
        # Stopped, not done: the failure line with what came in, and no balance.
        self.assertIn("Error: refresh failed: stopped by the user. Blocks received: 0", clean(raw), clean(raw))
        self.assertNotIn("Refresh done", clean(raw))
        self.assertEqual(self.balance(w.command("balance")), first)

        # The shell is still there and a refresh takes up where the stopped one did not.
        self.assertIn("Refreshed 31/", clean(w.command("status")))
        raw = w.command("refresh")
        self.assertIn("Refresh done, blocks received: 30", clean(raw), clean(raw))
        self.assertEqual([int(r[0]) for r in self.receipts(raw)], list(range(31, 61)))
        w.exit()

    # How long a stop may take on a held link, each of its two parts (the stop line, the
    # prompt); a request left to time out waits 200 s and more.
    STOP_CEILING = 90

    def stop_on_a_held_link(self, w, log):
        """Ctrl-C, and a second one while the stop is under way, with the link held: the stop
        line and the prompt come back, each within the ceiling, before the link is released;
        the shell is still at its prompt. What the shell wrote until that prompt."""
        stops = self.log_count(log, "Refresh asked to stop")
        again = self.log_count(log, "Already stopping a refresh")
        w.child.sendintr()
        self.wait_log(log, "Refresh asked to stop", stops, "the Ctrl-C never reached the refresh")
        w.child.sendintr()
        self.wait_log_any(log, {"Refresh asked to stop": stops + 1, "Already stopping a refresh": again},
                          "the second Ctrl-C never reached the shell")
        w.child.expect_exact("stopped by the user", timeout=self.STOP_CEILING)
        text = w.child.before + w.child.after
        text += w.until_prompt(timeout=self.STOP_CEILING)
        self.assertTrue(self.proxy.stalled(), "the link moved before the shell was back")
        self.assertTrue(w.child.isalive(), "the second Ctrl-C ended the shell")
        self.proxy.release()
        return text

    def wait_log_any(self, log, counts, what):
        """Until one of the texts has come more often than its count."""
        deadline = time.time() + 600
        while time.time() < deadline:
            if any(self.log_count(log, t) > n for t, n in counts.items()):
                return
            time.sleep(0.1)
        self.fail(what)

    @staticmethod
    def log_count(log, text):
        with open(log, errors="replace") as f:
            return f.read().count(text)

    def wait_log(self, log, text, before, what):
        deadline = time.time() + 600
        while self.log_count(log, text) == before and time.time() < deadline:
            time.sleep(0.1)
        self.assertGreater(self.log_count(log, text), before, what)

    def test_ctrl_c_ends_a_refresh_that_waits_for_the_automatic_one(self):
        # The wallet's clock runs ahead by the seconds in this file: the case brings the
        # automatic refresh at once instead of waiting its 80 to 100 s.
        ahead = os.path.join(self.dir, "clock_ahead")
        with open(ahead, "w") as f:
            f.write("0")
        env = self.env()
        env.update({"LD_PRELOAD": CLOCK_SHIM, "TAVREL_CLOCK_AHEAD_FILE": ahead,
                    "ASAN_OPTIONS": ":".join(o for o in (env.get("ASAN_OPTIONS"), "verify_asan_link_order=0") if o)})
        path, address, log, w = self.shell_behind_held_proxy(env)
        first = self.balance(w.command("balance"))
        # The clock's jump below would otherwise lock the console.
        self.assertNotIn("Error", clean(w.command("set inactivity-lock-timeout 0")))
        # Off and on again: the automatic refresh that runs at start is over (the command
        # waits for it), and the next is due 80 to 100 s after it, to a shell at its prompt.
        self.assertNotIn("Error", clean(w.command("set auto-refresh 0")))
        self.assertNotIn("Error", clean(w.command("set auto-refresh 1")))

        # From here every block download waits. The next one is the idle thread's, which
        # then holds the daemon link and the idle mutex that a typed refresh waits for.
        self.proxy.hold()
        self.assertEqual(self.node.mine(30, address), 61)
        with open(ahead, "w") as f:
            f.write("120")
        deadline = time.time() + 600
        while self.proxy.holding == 0 and time.time() < deadline:
            time.sleep(0.1)
        self.assertGreater(self.proxy.holding, 0, "no automatic refresh came")
        # Now nothing passes, as on a stalled link, until the shell is back.
        self.proxy.hold(every=True)
        # A command that leaves the automatic refresh running (one that pauses it would end
        # its request) gets its prompt back, though that refresh holds the daemon link: the
        # prompt does not queue behind it.
        raw = w.command("wallet_info", timeout=self.STOP_CEILING)
        self.assertIn("Address: " + address, clean(raw))
        self.assertTrue(self.proxy.stalled(), "the link moved before the prompt was back")

        started = self.log_count(log, "Refresh started")
        w.child.sendline("refresh")
        self.wait_log(log, "Refresh started", started, "the typed refresh never began")
        raw = self.stop_on_a_held_link(w, log)
        # Stopped before it began: the failure line, nothing received, no balance.
        self.assertIn("Error: refresh failed: stopped by the user. Blocks received: 0", clean(raw), clean(raw))
        self.assertNotIn("Refresh done", clean(raw))
        self.assertNotIn("Balance:", clean(raw))

        # The shell is still there; the automatic refresh stopped as well, before the
        # blocks it had downloaded were scanned.
        self.assertEqual(self.balance(w.command("balance")), first)
        self.assertIn("Refreshed 31/", clean(w.command("status")))
        w.exit()

        # The cache was stored whole: it opens at height 31 and takes up from there.
        r = shell(self, self.args("--wallet-file", path, port=self.node.port))
        raw = r.until_prompt()
        self.assertIn("Refresh done, blocks received: 30", clean(raw), clean(raw))
        self.assertEqual([int(x[0]) for x in self.receipts(raw)], list(range(31, 61)))
        r.exit()

    # How late every reply of a slow node comes: more than a prompt's question waits.
    SLOW = 6.0
    # Neither " (no daemon)" nor " (out of sync)".
    BARE_PROMPT = r"^\[wallet \w{6}\]: $"

    def timed_prompt(self, w, line):
        """The prompt after one command, and how long the command and the prompt took."""
        began = time.monotonic()
        w.child.sendline(line)
        w.until_prompt(timeout=120)
        return w.child.after, time.monotonic() - began

    def test_prompt_of_a_slow_node(self):
        path, address = self.generate("w")
        # Each reply closes its connection: every prompt asks the node again rather than
        # answering from what the last reply left.
        self.proxy = proxy.slow_proxy(self.node.port, delay=self.SLOW)
        self.proxy.close_each = True
        w = shell(self, self.args("--wallet-file", path, port=self.proxy.port))
        w.until_prompt()
        self.assertNotIn("Error", clean(w.command("set auto-refresh 0")))
        prompt, _ = self.timed_prompt(w, "wallet_info")
        self.assertRegex(prompt, self.BARE_PROMPT)

        # From here every reply comes late, and the wallet stays synced: no prompt says
        # otherwise, and those after the first do not each wait for the node again.
        self.proxy.slow_every = True
        prompts, took = [], []
        for _ in range(5):
            asked = len(self.proxy.paths)
            prompt, seconds = self.timed_prompt(w, "wallet_info")
            # Each prompt asked the node, and so met its slowness.
            self.assertGreater(len(self.proxy.paths), asked, "a prompt asked the node nothing")
            prompts.append(prompt)
            took.append(seconds)
        print("prompt times with every reply %.0f s late: %s" % (self.SLOW, ", ".join("%.2f" % t for t in took)))
        for prompt in prompts:
            self.assertRegex(prompt, self.BARE_PROMPT, prompts)
        # The first question ran out of its whole wait (5 s, less than the reply's delay);
        # the later ones wait seconds less each, on any machine: only lower bounds on time.
        self.assertGreaterEqual(took[0], 4.9, took)
        self.assertLess(max(took[1:]), took[0] - 2, took)

        # A node that goes away shows at once, slow or not.
        self.proxy.stop()
        prompt, seconds = self.timed_prompt(w, "wallet_info")
        print("prompt time with the node gone: %.2f" % seconds)
        self.assertIn("(no daemon)", prompt)
        self.assertLess(seconds, 2 * self.SLOW)
        w.exit()

    def test_daemon_failures_through_the_shell(self):
        path, address = self.generate("w")
        self.assertEqual(self.node.mine(10, address), 11)
        self.proxy = proxy.slow_proxy(self.node.port)
        w = shell(self, self.args("--wallet-file", path, port=self.proxy.port))
        self.assertIn("Refresh done, blocks received: 10", clean(w.until_prompt()))
        self.assertNotIn("Error", clean(w.command("set auto-refresh 0")))
        before = self.balance(w.command("balance"))
        self.assertEqual(self.node.mine(5, address), 16)

        busy = {"status": "BUSY"}
        rows = [
            # reply of the scripted daemon, how many requests it takes, the line, the requests made
            (busy, 4, "refresh failed: daemon is busy. Please try again later.. Blocks received: 0", 4),
            ({"status": "PAYMENT REQUIRED"}, 4, "refresh failed: payment required.. Blocks received: 0", 1),
            ({"status": "Failed"}, 4, "refresh failed: refresh error: failed to get blocks. Blocks received: 0", 4),
            ({"status": "OK", "truncate": 3}, 4,
             "refresh failed: no connection to daemon. Please make sure daemon is running.. Blocks received: 0", 4),
        ]
        for reply, count, line, made in rows:
            with self.subTest(reply):
                daemon = standin(self.dir, [{"path": "/getblocks.bin", "replies": [reply]}])
                try:
                    self.proxy.divert("/getblocks.bin", daemon.port, count)
                    raw = clean(w.command("refresh"))
                    self.proxy.divert(None, None, 0)
                    failure = [ln for ln in raw.splitlines() if "refresh failed" in ln]
                    self.assertEqual(len(failure), 1, raw)
                    self.assertEqual(failure[0], "Error: " + line, raw)
                    self.assertNotIn("Refresh done", raw)
                    self.assertEqual(daemon.count("/getblocks.bin"), made)
                    self.assertEqual(self.balance(w.command("balance")), before)
                    self.assertIn("Refreshed 11/", clean(w.command("status")))
                finally:
                    daemon.stop()

        # Busy once: retried, and the refresh ends as one without faults.
        daemon = standin(self.dir, [{"path": "/getblocks.bin", "replies": [busy]}])
        try:
            self.proxy.divert("/getblocks.bin", daemon.port, 1)
            raw = w.command("refresh")
            self.assertEqual(daemon.count("/getblocks.bin"), 1)
        finally:
            daemon.stop()
        self.assertIn("Refresh done, blocks received: 5", clean(raw), clean(raw))
        self.assertEqual([int(r[0]) for r in self.receipts(raw)], list(range(11, 16)))
        w.exit()


if __name__ == "__main__":
    WALLET, NODE, MAKER, STANDIN, CLOCK_SHIM = sys.argv[1:6]
    del sys.argv[1:6]
    unittest.main(verbosity=2)
