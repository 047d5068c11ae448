#!/usr/bin/python3
"""The refresh and rescan commands through the real tavrel-wallet-cli under a
pseudo-terminal, against the test node on a free loopback port: the start-up refresh of
80 mined blocks with one green receipt line per coinbase, then "refresh", "rescan_bc"
(soft, hard, keep_ki), "rescan_spent" and "scan_tx", each ending with the same balance.

usage: refresh_shell_test.py <wallet binary> <test node binary>
"""
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from framework import console, node as node_process, wallet_process  # noqa: E402
from framework.console import PROMPT  # noqa: E402

WALLET = None
NODE = None
ANSI = re.compile(r"\x1b\[[0-9;]*m")
GREEN = "\x1b[0;32m"
# Every output here goes to the main address: the smallest subaddress table spares each
# creation the default table's 10,000 entries.
SMALL_TABLE = ("--subaddress-lookahead", "1:1")


def clean(text):
    return ANSI.sub("", text).replace("\r\n", "\n")


class refresh_shell(unittest.TestCase):
    def setUp(self):
        wallet_process.start_node_folder(self, NODE, "refresh-pass-1")

    def tearDown(self):
        wallet_process.stop_node_folder(self)

    def args(self, *extra):
        return ["--log-file=" + os.path.join(self.dir, "w.log"), "--password-file", os.path.join(self.dir, "pw"),
                "--daemon-address", "127.0.0.1:%d" % self.node.port, "--trusted-daemon",
                "--shared-ringdb-dir", os.path.join(self.dir, "ringdb")] + list(extra)

    def env(self):
        return wallet_process.shell_env(self.dir)

    def until_prompt(self, child, timeout=600):
        """What was printed up to the next prompt; the scan's password requests answered."""
        text = ""
        while True:
            i = child.expect([PROMPT, r"(Enter|Wallet) password[^:\n]*: ", r"Do you want to do it now\? \(Y/Yes/N/No\): "],
                             timeout=timeout)
            text += child.before.replace("\r\n", "\n")
            if i == 0:
                return text
            child.sendline("refresh-pass-1" if i == 1 else "n")

    def command(self, child, line, timeout=600):
        child.sendline(line)
        return self.until_prompt(child, timeout)

    def balance_line(self, raw):
        m = re.search(r"^Balance: .*$", clean(raw), re.M)
        self.assertIsNotNone(m, clean(raw))
        return m.group(0)

    def test_refresh_and_rescans(self):
        path = os.path.join(self.dir, "w")
        made = subprocess.run([WALLET] + self.args("--generate-new-wallet", path, "--mnemonic-language", "English",
                                                   *SMALL_TABLE, "version"),
                              env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                              timeout=300)
        out = clean(made.stdout.decode())
        address = re.search(r"Generated new wallet: ([0-9A-Za-z]+)", out).group(1)
        mined = self.node.rpc("testnode_mine_blocks", {"count": 80, "address": address})
        self.assertEqual(mined["result"]["height"], 81, mined)

        # A wallet restored from the spend key and refreshed by one command, with no console:
        # the password of the password file unlocks the key images of what it receives.
        shown = subprocess.run([WALLET] + self.args("--wallet-file", path, "spendkey"), env=self.env(),
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=300)
        spend_key = re.search(r"secret: ([0-9a-f]{64})", clean(shown.stdout.decode())).group(1)
        # Its output goes to a file: the receipt lines are plain lines there, without the
        # carriage return that starts them over the progress line on a terminal.
        captured = os.path.join(self.dir, "restored.out")
        with open(captured, "wb") as f:
            subprocess.run([WALLET] + self.args("--generate-from-spend-key", os.path.join(self.dir, "r"),
                                                "--restore-height", "0", "--mnemonic-language", "English",
                                                *SMALL_TABLE, "refresh"),
                           env=self.env(), input=(spend_key + "\n").encode(), stdout=f,
                           stderr=subprocess.STDOUT, timeout=900)
        with open(captured, "rb") as f:
            raw = ANSI.sub("", f.read().decode())
        out = clean(raw)
        for refused in ("Enter password", "Invalid password", "Password is needed", "refresh failed"):
            self.assertNotIn(refused, out, out)
        self.assertIn("Refresh done, blocks received: 80", out, out)
        self.assertEqual([line for line in raw.split("\n") if "\r" in line][:3], [])
        self.assertEqual(len(re.findall(r"^Height \d+, txid <", out, re.M)), 80, out)

        child = console.console(WALLET, self.args("--wallet-file", path), env=self.env(), cwd=self.dir, echo=False)
        start = self.until_prompt(child)
        text = clean(start)
        self.assertIn("Refresh done, blocks received: 80", text, text)
        # On the terminal each receipt starts over the progress line.
        receipts = re.findall(r"\x1b\[0;32m\rHeight (\d+), txid <([0-9a-f]{64})>, ([0-9.]+), idx 0/0\x1b\[0m", start)
        self.assertEqual([int(h) for h, _, _ in receipts], list(range(1, 81)), text)
        self.assertNotIn("locked, see details", text)
        balance = self.balance_line(start)
        self.assertIn("(59 block(s) to unlock)", balance)

        self.assertIn("Refresh done, blocks received: 0", clean(self.command(child, "refresh")))
        for line, answer in (("rescan_bc", None), ("rescan_bc soft", None), ("rescan_bc keep_ki", None),
                             ("rescan_bc hard", "y")):
            with self.subTest(line):
                child.sendline(line)
                if answer:
                    child.expect_exact("Rescan anyway?  (Y/Yes/N/No): ")
                    child.sendline(answer)
                raw = self.until_prompt(child)
                self.assertIn("Refresh done, blocks received: 80", clean(raw), clean(raw))
                self.assertEqual(self.balance_line(raw), balance)
        self.assertNotIn("Error", clean(self.command(child, "rescan_spent")))
        self.assertEqual(self.balance_line(self.command(child, "refresh")), balance)

        # A mined transaction below the chain's top: detached, processed with the rest,
        # re-attached; the chain keeps its size.
        txid = receipts[30][1]
        raw = self.command(child, "scan_tx " + txid)
        self.assertIn("Height 31, txid <%s>" % txid, clean(raw), clean(raw))
        self.assertNotIn("Error", clean(raw))
        self.assertIn("Refresh done, blocks received: 0", clean(self.command(child, "refresh")))
        self.assertEqual(self.balance_line(self.command(child, "refresh")), balance)
        self.assertIn("Error: Invalid txid specified: " + txid[:63], clean(self.command(child, "scan_tx " + txid[:63])))

        # The top three blocks replaced by three others: all three came in, though none lies
        # above the wallet's old top.
        popped = self.node.rpc("testnode_pop_blocks", {"count": 3})
        self.assertEqual(popped["result"]["status"], "OK", popped)
        self.assertEqual(self.node.mine(3, address), 81)
        raw = clean(self.command(child, "refresh"))
        self.assertIn("Refresh done, blocks received: 3", raw, raw)
        self.assertEqual(len(re.findall(r"Height (78|79|80), txid <", raw)), 3, raw)

        # The node restarted on its port: the first request after it goes on a new connection,
        # not into the one the old process closed (a failed request the refresh would try
        # again, which the log shows). No refresh of the shell's own comes between.
        self.assertNotIn("Error", clean(self.command(child, "set auto-refresh 0")))
        self.assertIn("net.http:ERROR", clean(self.command(child, "set_log +net.http:ERROR")))
        port = self.node.port
        self.node.stop()
        self.node = node_process.node(NODE, os.path.join(self.dir, "node"), "--keep-fakechain", port=port)
        self.assertEqual(self.node.port, port)
        self.assertEqual(self.node.mine(2, address), 83)
        logged = os.path.getsize(os.path.join(self.dir, "w.log"))
        raw = clean(self.command(child, "refresh"))
        self.assertIn("Refresh done, blocks received: 2", raw, raw)
        self.assertNotIn("no connection to daemon", raw)
        with open(os.path.join(self.dir, "w.log"), errors="replace") as f:
            f.seek(logged)
            failed = [line for line in f if "\tnet.http\t" in line]
        self.assertEqual([], failed)

        # Another node that has only the genesis block: the daemon height shown is its own at
        # once, and stays its own after a refresh that brought nothing.
        other = node_process.node(NODE, os.path.join(self.dir, "other"))
        try:
            raw = clean(self.command(child, "set_daemon 127.0.0.1:%d" % other.port))
            self.assertIn("Daemon set to 127.0.0.1:%d, trusted" % other.port, raw, raw)
            self.assertIn("Refreshed 83/1, syncing", clean(self.command(child, "status")))
            self.assertIn("Refresh done, blocks received: 0", clean(self.command(child, "refresh")))
            self.assertIn("Refreshed 83/1, syncing", clean(self.command(child, "status")))
            self.command(child, "set_daemon 127.0.0.1:%d" % self.node.port)
            self.assertIn("Refreshed 83/83, synced", clean(self.command(child, "status")))
        finally:
            other.stop()

        child.exit(120)


if __name__ == "__main__":
    WALLET, NODE = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
