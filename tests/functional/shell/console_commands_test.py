#!/usr/bin/python3
"""Console commands that need no wallet, driven in tavrel-wallet-cli under a pseudo-terminal:
set_log (levels, category settings, refusals, and its effect on the log file), payment_id
and donate.

usage: console_commands_test.py <binary>
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from framework import console, wallet_process  # noqa: E402
from framework.wallet_process import shared_wallet  # noqa: E402

BINARY = None
WALLET = shared_wallet()
ANSI = re.compile(r"\x1b\[[0-9;]*m")
USAGE_SET_LOG = "set_log <level>|{+,-,}<categories>"
LEVEL_0 = ("*:WARNING,net:FATAL,net.http:FATAL,net.ssl:FATAL,net.p2p:FATAL,net.cn:FATAL,daemon.rpc:FATAL,"
           "global:INFO,verify:FATAL,serialization:FATAL,daemon.rpc.payment:ERROR,stacktrace:INFO,logging:INFO,"
           "msgwriter:INFO")


def start_console(folder):
    """The program on the shared wallet, at its first prompt; it logs into the folder."""
    log = os.path.join(folder, "w.log")
    child = console.console(BINARY, WALLET.args(BINARY), cwd=folder, log=log, echo=False, show_wait=120)
    child.prompt()
    return child, log


def end_console(child):
    if child.isalive():
        child.exit()
    child.close()


class console_case(unittest.TestCase):
    """A fresh program for each case: the cases here change its log settings."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.child, self.log = start_console(self.tmp.name)

    def tearDown(self):
        end_console(self.child)
        self.tmp.cleanup()

    def command(self, line):
        """Output of one console line, without colours, with \\n line ends."""
        return ANSI.sub("", self.child.command(line)).replace("\r\n", "\n")

    def log_lines(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return f.read().splitlines()


class set_log(console_case):
    def test_table(self):
        cases = [
            ("set_log", "New log categories: \n"),
            ("set_log 5", "Error: wrong number range, use: " + USAGE_SET_LOG + "\n"),
            ("set_log 0", "New log categories: " + LEVEL_0 + "\n"),
            ("set_log 4", "New log categories: *:TRACE\n"),
            ("set_log 2", "New log categories: *:DEBUG\n"),
            ("set_log 0004", "New log categories: *:TRACE\n"),
            ("set_log a b", "Error: usage: " + USAGE_SET_LOG + "\n"),
            ("set_log net.http:DEBUG", "New log categories: net.http:DEBUG\n"),
            ("set_log +wallet.*:INFO", "New log categories: net.http:DEBUG,wallet.*:INFO\n"),
            # does not fit 16 bits: handed on as a setting, which refuses the number and keeps its value
            ("set_log 99999", "New log categories: net.http:DEBUG,wallet.*:INFO\n"),
            ("set_log 65536", "New log categories: net.http:DEBUG,wallet.*:INFO\n"),
            ("set_log 1,net:ERROR", "New log categories: *:INFO,global:INFO,stacktrace:INFO,logging:INFO,"
                                    "msgwriter:INFO,perf.*:DEBUG,net:ERROR\n"),
            ("set_log 3", "New log categories: *:TRACE,*.dump:DEBUG\n"),
        ]
        for line, expected in cases:
            self.assertEqual(self.command(line), expected, line)

    def test_level_reaches_the_log_file(self):
        # Without --log-level nothing but the logging layer's own notes is written.
        self.command("version")
        self.assertEqual([l for l in self.log_lines() if "\tlogging\t" not in l], [])
        self.assertEqual(self.command("set_log 4"), "New log categories: *:TRACE\n")
        self.command("version")
        lines = self.log_lines()
        self.assertTrue(any("\tmsgwriter\t" in l and "Tavrel Coin Technology" in l for l in lines), lines)
        # A refused number is logged and changes nothing.
        self.assertEqual(self.command("set_log 99999"), "New log categories: *:TRACE\n")
        self.assertTrue(any("Invalid numerical log level: 99999" in l for l in self.log_lines()))

    def test_off_again(self):
        self.command("set_log 4")
        self.assertEqual(self.command("set_log -*:TRACE"), "New log categories: \n")
        before = len(self.log_lines())
        self.command("version")
        self.command("donate")
        self.assertEqual(len(self.log_lines()), before)


class fixed_texts(console_case):
    """Texts that depend on nothing a case does: one program serves every case."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.child, cls.log = start_console(cls.tmp.name)

    @classmethod
    def tearDownClass(cls):
        end_console(cls.child)
        cls.tmp.cleanup()

    def setUp(self):
        self.assertTrue(self.child.isalive())

    def tearDown(self):
        pass

    def test_payment_id(self):
        expected = ("Error: Error: Long payment IDs are obsolete.\n"
                    "Error: Long payment IDs were not encrypted on the blockchain and would harm your privacy.\n"
                    "Error: If the party you're sending to still requires a long payment ID, please notify them.\n")
        self.assertEqual(self.command("payment_id"), expected)
        self.assertEqual(self.command("payment_id 0123456789abcdef extra"), expected)

    def test_donate(self):
        expected = "Error: The upstream donation command is disabled in TVRL. No donation destination is configured.\n"
        for line in ("donate", "donate 1", "donate index=0 priority 11 1.5"):
            self.assertEqual(self.command(line), expected, line)

    def test_one_shot(self):
        # Commands given on the command line run once before the program ends, and the exit
        # status tells a script whether the command did what it was asked: 1 when its handler
        # failed, it printed an error, or a question it hung on got no yes; 0 otherwise. The
        # console of the class holds the shared wallet's lock: these runs open a copy of it.
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        wallet = WALLET.copy_args(BINARY, folder.name)
        for name, body in (("unsigned_pellar_tx", b"not a transaction set"),
                           ("signed_pellar_tx", b"Pellar signed tx set\x05garbage"),
                           ("bad_outputs", b"not an outputs file"), ("kept.keys", b"keys")):
            with open(os.path.join(folder.name, name), "wb") as f:
                f.write(body)
        txid = "ab" * 32
        address = re.search(r"\b(L[0-9A-Za-z]{90,})\b", self.command("address")).group(1)
        env = dict(os.environ)
        env.pop("PELLAR_LOGS", None)

        def run(words, answers):
            return wallet_process.one_shot(BINARY, ["--log-file=" + os.path.join(folder.name, "w.log")] + wallet +
                                           words, answers, folder.name, env, timeout=120)

        no_answer = "Error: no answer given: end of input"
        # (words, typed answers, exit status, start of the first line, error line or not)
        table = [
            (["address"], "", 0, "0  " + address[:6], False),
            (["help"], "", 0, "Important commands:", False),
            (["set_log", "2"], "", 0, "New log categories: *:DEBUG", False),
            (["balance"], "", 0, "Currently selected account:", False),
            (["payment_id"], "", 1, "Error: Error: Long payment IDs are obsolete.", True),
            (["export_outputs", "outs"], "", 0, "Outputs exported to outs", False),
            # The file is there now: a no, or no answer at all, writes nothing.
            (["export_outputs", "outs"], "n\n", 1, "File outs already exists.", False),
            (["export_outputs", "outs"], "", 1, "File outs already exists.", False),
            (["export_outputs", "outs"], "y\n", 0, "File outs already exists.", False),
            (["no_such_command"], "", 1, "Error: Unknown command 'no_such_command', try 'help'", True),
            (["donate"], "", 1, "Error: The upstream donation command is disabled in TVRL.", True),
            (["sign_transfer"], "y\n", 1, "Error: ", True),
            (["submit_transfer"], "y\n", 1, "Error: ", True),
            # It reads only its fixed file: a name is refused before anything is read.
            (["submit_transfer", "bad_outputs"], "y\n", 1,
             "Error: submit_transfer takes no words: it submits the file signed_pellar_tx", True),
            (["import_outputs", "bad_outputs"], "", 1, "Error: Failed to import outputs", True),
            (["export_outputs", "kept.keys"], "", 1, "Error: File kept.keys likely stores wallet private keys", True),
            (["export_outputs"], "", 1, "Error: usage: ", True),
            (["set_tx_note", "not-a-txid", "x"], "", 1, "Error: ", True),
            (["get_tx_key", txid], "", 1, "Error: ", True),
            (["export_raw_multisig_tx", "a"], "", 1, "Error: Multisig is disabled.", True),
            # Words after the command that look like options are the command's.
            (["transfer", address, "-1"], "", 1, "Error: wallet failed to connect to daemon", True),
            (["mark_output_unspent", "-1/-1"], "", 1, "Error: Invalid output", True),
            # Offline, the history is what the wallet holds: no pool is asked.
            (["show_transfers"], "", 0, None, False),
            (["export_transfers", "output=transfers.csv"], "", 0, "CSV exported to transfers.csv", False),
            # A password prompt that reads end of input got no answer.
            (["password"], "", 1, no_answer, True),
            (["save_watch_only"], "", 1, no_answer, True),
            (["encrypted_seed"], "", 1, no_answer, True),
        ]
        wallet_process.check_one_shot_table(self, run, table)
        # An option's value is its value, also a word that abbreviates an option name; the
        # words after the command stay the command's.
        source = wallet[0].split("=", 1)[1]
        for name in ("wallet", "test", "log", "proxy", "offline", "help", "daemon", "pass", "rest"):
            for suffix in ("", ".keys"):
                shutil.copy2(source + suffix, os.path.join(folder.name, name + suffix))
            log = "rest" if name == "daemon" else "daemon"
            for words in (["--log-file", log, "--wallet-file", name, "--daemon-host", name],
                          ["--log-file=" + log, "--wallet-file=" + name, "--daemon-host=" + name]):
                status, lines = wallet_process.one_shot(
                    BINARY, words + ["--password", wallet_process.SCRATCH_PASSWORD, "--offline", "address"], "",
                    folder.name, env, timeout=120)
                self.assertEqual(status, 0, (words, lines))
                self.assertTrue(lines[-1].startswith("0  " + address[:6]), (words, lines))
        with open(os.path.join(folder.name, "kept.keys"), "rb") as f:
            self.assertEqual(f.read(), b"keys")

        # The message store's questions, on the same copy set up for it: a signer config
        # message is left ready to send.
        ready = "   1 out  other: BM-2cUdDtrRnkiDBpE7W9.. signer config"
        stop = "Delete any auto-config tokens and stop auto-config? (Y/Yes/N/No): "
        table = [
            (["set", "enable-multisig-experimental", "1"], wallet_process.SCRATCH_PASSWORD + "\n", 0, None, False),
            (["mms", "init", "2/2", "me", address], "", 0, None, False),
            (["mms", "signer", "2", "other", "BM-2cUdDtrRnkiDBpE7W9cgrMRXqqZG3VZxAi", address], "", 0, None, False),
            (["mms", "send_signer_config"], "", 0, "  Id I/O  Authorized Signer", False),
            (["mms", "send"], "", 1, "  Id I/O  Authorized Signer", False),
            (["mms", "send"], "n\n", 1, "  Id I/O  Authorized Signer", False),
            (["mms", "list"], "", 0, "  Id I/O  Authorized Signer", False),
            (["mms", "stop_auto_config"], "", 1, stop, False),
            (["mms", "stop_auto_config"], "n\n", 1, stop, False),
            (["mms", "stop_auto_config"], "y\n", 0, stop, False),
        ]
        wallet_process.check_one_shot_table(self, run, table)
        # Still unsent after both declines.
        listed = run(["mms", "list"], "")[1]
        self.assertTrue(listed[1].startswith(ready) and "ready to send" in listed[1], listed)

def main():
    global BINARY
    BINARY = sys.argv[1]
    try:
        unittest.main(argv=[sys.argv[0], "-v"])
    finally:
        WALLET.cleanup()


if __name__ == "__main__":
    main()
