#!/usr/bin/python3
"""The balance summary and the account table through the real tavrel-wallet-cli under a
pseudo-terminal, on a new offline wallet that holds no outputs: zero balances, no
per-address block, the account table with its single current account, usage errors in
the error colour, a new account and switching back.

usage: balance_shell_test.py <wallet binary>
"""
import os
import re
import sys
import tempfile
import unittest

from lifecycle_shell_test import wait_for_hidden_entry
from framework import console  # noqa: E402 (on the path the import above set)
from framework.console import PROMPT  # noqa: E402

BINARY = None
PASSWORD = "balance-pass-1"
ANSI = re.compile(r"\x1b\[[0-9;]*m")


def clean(text):
    return ANSI.sub("", text).replace("\r\n", "\n")


class balance_shell(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def spawn(self, args):
        # The wallet's test environment: its own home, no log settings, UTC.
        child = console.console(BINARY, args, cwd=self.dir, log=os.path.join(self.dir, "w.log"), echo=False,
                                show_wait=60)
        self.transcript = child.transcript
        return child

    def command(self, child, line):
        """The raw text a command printed, colours kept."""
        child.sendline(line)
        child.expect(PROMPT)
        return child.before.replace("\r\n", "\n")

    @staticmethod
    def printed(raw):
        """What a command printed, without the colour codes around the prompt."""
        return clean(raw).lstrip("\n")

    def new_wallet(self):
        path = os.path.join(self.dir, "w")
        # The smallest subaddress table: the table shows only the main address, and the
        # default one's 10,000 entries would cost more than the rest of the case.
        child = self.spawn(["--generate-new-wallet=" + path, "--offline", "--subaddress-lookahead=1:1"])
        for prompt in (console.NEW_PASSWORD, console.CONFIRM_PASSWORD):
            child.expect_exact(prompt)
            self.assertTrue(wait_for_hidden_entry(child))
            child.sendline(PASSWORD)
        child.expect_exact(console.LANGUAGE)
        child.sendline("1")
        child.expect_exact(console.BACKGROUND_MINING)
        child.sendline("n")
        child.expect(PROMPT)
        return child, re.search(r"Generated new wallet: (\S+)\n", clean(self.transcript.getvalue())).group(1)

    def test_zero_balances_and_the_account_table(self):
        child, address = self.new_wallet()
        summary = ("Currently selected account: [0] Primary account\n"
                   "Tag: (No tag assigned)\n"
                   "Balance: 0.00000000, unlocked balance: 0.00000000\n")
        raw = self.command(child, "balance")
        self.assertEqual(summary, self.printed(raw))
        self.assertIn(summary, raw, "summary lines in the default colour")
        self.assertEqual(summary, self.printed(self.command(child, "balance detail")))

        raw = self.command(child, "balance Detail")
        self.assertIn("Error: usage: balance [detail]", clean(raw))
        self.assertRegex(raw, r"\x1b\[[0-9;]*m[^\n]*Error: usage: balance \[detail\]", "errors in colour")

        table = self.command(child, "account")
        row = " %c%8u %6s %21s %21s %21s" % ("*", 0, address[:6], "0.00000000", "0.00000000", "Primary account")
        expected = ("Untagged accounts:\n"
                    + "  %15s %21s %21s %21s\n" % ("Account", "Balance", "Unlocked balance", "Label")
                    + row + "\n" + "-" * 84 + "\n"
                    + "%15s   %21s %21s\n" % ("Total", "0.00000000", "0.00000000"))
        self.assertEqual(expected, self.printed(table))
        self.assertNotIn("Grand total", table)

        # A new account becomes the current one; switching back prints the summary.
        table = self.printed(self.command(child, "account new spare  fund"))
        rows = re.findall(r"^ ([* ]) {7}(\d) (\S{6}) +0\.00000000 +0\.00000000 +(.+)$", table, re.M)
        self.assertEqual(rows, [(" ", "0", address[:6], "Primary account"), ("*", "1", rows[1][2], "spare fund")],
                         table)
        self.assertEqual(summary, self.printed(self.command(child, "account switch 0")))
        self.assertEqual("Error: specify an index between 0 and 1\n",
                         self.printed(self.command(child, "account switch 2")))
        child.exit(60)


if __name__ == "__main__":
    BINARY = sys.argv[1]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
