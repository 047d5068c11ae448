#!/usr/bin/python3
"""The mms command through the real tavrel-wallet-cli under a pseudo-terminal, against the
Bitmessage stand-in: the disabled lines, the init counts, subcommand words, "set", the
message table colours, notes, the words of "mms next", and "receive" with the service gone;
a send killed after the service took the message, and damaged store files.

One wallet and one stand-in serve the whole run; the note the program sends to itself
comes back through the stand-in, whose inbox is read with Python's xmlrpc.client.

usage: mms_shell_test.py <wallet binary> <stand-in binary> <password key vectors>
"""
import json
import os
import re
import signal
import subprocess
import sys
import time
import unittest

import pexpect

import lifecycle_shell_test as life
from lifecycle_shell_test import PROMPT, clean

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from framework import node as node_process  # noqa: E402
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
BITMESSAGE = os.path.join(ROOT, "tools", "bitmessage_standin", "bitmessage_standin.py")
ADMIN = "standin-admin:control"
ME = ("me:me-pw", "BM-me")
BRIGHT_GREEN = "\x1b[1;32m"
BRIGHT_MAGENTA = "\x1b[1;35m"
PLAIN_MAGENTA = "\x1b[0;35m"
DISABLED = [
    "Error: Multisig is disabled.",
    "Error: Multisig is an experimental feature and may have bugs. Things that could go wrong include: funds "
    "sent to a multisig wallet can't be spent at all, can only be spent with the participation of a malicious "
    "group member, or can be stolen by a malicious group member.",
    "Error: You can enable it with:",
    "Error:   set enable-multisig-experimental 1",
]
COUNTS_REFUSED = "Error: Error in the number of required signers and/or authorized signers"
# Hang guard for a call the stand-in holds until released.
HOLD_WAIT = 600


class bitmessage(node_process.bitmessage_standin):
    """The stand-in on a free loopback port, with its record."""

    def __init__(self, directory):
        super().__init__(BITMESSAGE, directory, "--admin", ADMIN, "--account", "%s=%s" % ME)

    def control(self, login, method, *args):
        out = subprocess.run(["/usr/bin/python3", BITMESSAGE, "control", self.url, login, method, json.dumps(args)],
                             check=True, capture_output=True, text=True, timeout=60).stdout
        return json.loads(out)

    def events(self):
        with open(self.record, encoding="utf-8") as f:
            return [json.loads(l) for l in f if l.strip()]


class mms_through_the_program(life.shell_case):
    def setUp(self):
        super().setUp()
        self.service = bitmessage(self.dir)

    def tearDown(self):
        self.service.stop()
        super().tearDown()

    def lines(self, child, line):
        return self.command(child, line).strip("\n").split("\n")

    def answer(self, child, line, question, reply):
        child.sendline(line)
        child.expect_exact(question)
        before = child.before
        child.sendline(reply)
        child.expect(PROMPT)
        return clean(before + question + child.before)

    def open_wallet(self, path, multisig_on=False):
        child = self.spawn(["--wallet-file=" + path, "--offline", "--bitmessage-address=" + self.service.url,
                            "--bitmessage-login=" + ME[0]])
        self.secret(child, "Wallet password: ", life.PASSWORD)
        child.expect(PROMPT)
        if not multisig_on:
            child.sendline("set enable-multisig-experimental 1")
            self.secret(child, "Wallet password: ", life.PASSWORD)
            child.expect(PROMPT)
        return child

    def killed(self, child):
        child.kill(signal.SIGKILL)
        child.close()

    def gone(self, child):
        """A program a failed check left running would hold the wallet for the next case."""
        if child is not None and child.isalive():
            self.killed(child)

    def wait_for_events(self, event, method=None, count=1):
        """Waits until the stand-in's record holds `count` events of the kind; no time limit
        of its own (the suite's timeout bounds it)."""
        while True:
            found = [e for e in self.service.events()
                     if e["event"] == event and (method is None or e.get("method") == method)]
            if len(found) >= count:
                return found
            time.sleep(0.05)

    def test_a_send_killed_after_the_service_took_it_reaches_the_receiver_once(self):
        path, address, _, _ = self.made()
        child = self.open_wallet(path)
        self.addCleanup(lambda: self.gone(child))
        self.command(child, "mms init 2/2 me %s" % ME[1])
        # bob is this wallet under another name: its inbox is the receiver's.
        self.command(child, "mms signer 2 bob %s %s" % (ME[1], address))
        steps = ("first step", "second step")
        for n, text in enumerate(steps):
            with self.subTest(step=text):
                self.answer(child, "mms note bob " + text, "Send these messages now? (Y/Yes/N/No): ", "n")
                # The service holds the call until the wallet is killed, then takes the
                # message: the kill comes before the wallet could mark it sent. The hold's
                # own limit only ends a hang.
                self.service.control(ADMIN, "standin_script", "sendMessage", "hold", HOLD_WAIT, 1)
                child.sendline("mms send")
                child.expect_exact("Send these messages now? (Y/Yes/N/No): ")
                child.sendline("y")
                self.wait_for_events("call", "sendMessage", 2 * n + 1)
                self.killed(child)
                self.assertEqual(1, self.service.control(ADMIN, "standin_release", "sendMessage"))
                self.wait_for_events("entry", None, 2 * n + 1)

                child = self.open_wallet(path, multisig_on=True)
                # The kill came before the mark: the step is still to send.
                self.assertEqual(self.command(child, "mms list").count("ready to send"), 1)
                self.assertIn("Queued for sending.",
                              self.answer(child, "mms send", "Send these messages now? (Y/Yes/N/No): ", "y"))
        # The service holds each killed step twice, the receiver one copy of each step.
        inbox = json.loads(self.service.control(ME[0], "getAllInboxMessages"))["inboxMessages"]
        self.assertEqual(len(inbox), 2 * len(steps))
        self.receive_and_read(child, steps)

        # Killed after the answer: the message was marked sent and is not offered again.
        self.assertIn("Queued for sending.", self.answer(child, "mms note bob third step",
                                                         "Send these messages now? (Y/Yes/N/No): ", "y"))
        self.killed(child)
        child = self.open_wallet(path, multisig_on=True)
        child.sendline("mms send")
        offered = child.expect([PROMPT, re.escape("Send these messages now? (Y/Yes/N/No): ")])
        if offered:
            child.sendline("n")
            child.expect(PROMPT)
        self.assertEqual(offered, 0, "a message the service took is offered again")
        self.receive_and_read(child, ("third step",))
        self.finish(child)

    def receive_and_read(self, child, texts):
        """Receives, then reads every waiting note: each text exactly once."""
        child.sendline("mms receive")
        child.expect(PROMPT)
        waiting = [l for l in self.command(child, "mms list").split("\n")
                   if re.match(r" *\d+ in ", l) and "waiting" in l]
        self.assertEqual(len(waiting), len(texts), waiting)
        shown = "".join(self.command(child, "mms note") for _ in texts)
        for text in texts:
            self.assertEqual(shown.count("Content: " + text + "\n"), 1, shown)
        self.assertEqual(self.lines(child, "mms note"), [""])

    def test_a_damaged_store_file_is_named_and_replaced_only_when_allowed(self):
        path, address, _, _ = self.made()
        child = self.open_wallet(path)
        self.command(child, "mms init 2/2 me %s" % ME[1])
        self.command(child, "mms signer 2 bob BM-bob %s" % address)
        self.finish(child)
        mms_file = path + ".mms"
        with open(mms_file, "rb") as f:
            good = f.read()
        # "MMS", version, IV (16 bytes), then the length of the enciphered store (two
        # bytes: it is over 127) and the store: version, active flag, then the authorized
        # count. A flipped cipher bit flips the same plain bit whatever the key, so the
        # count's low bit flipped turns 2/2 into 2/3 with two signers listed.
        self.assertGreater(good[16], 0x7f)
        flipped = bytearray(good)
        flipped[20] ^= 0x01
        envelope = "its envelope <iv,encrypted_data> is malformed"
        forms = (("truncated", good[:len(good) // 2], envelope),
                 ("bad envelope", good[:16] + b"\xff" * 10 + good[16:], envelope),
                 ("bad cipher text", bytes(flipped),
                  "its content does not decrypt to a message store under this wallet's key"),
                 ("zero length", b"", envelope))
        for name, damaged, reason in forms:
            with self.subTest(form=name):
                self.damaged_form_case(path, damaged, reason)

    def damaged_form_case(self, path, damaged, reason):
        mms_file = path + ".mms"
        question = ("The MMS file %s could not be read. Replace it with a new, empty MMS? (Y/Yes/N/No): "
                    % mms_file)
        with open(mms_file, "wb") as f:
            f.write(damaged)
        child = None
        try:
            child = self.open_wallet(path, multisig_on=True)
            named = ["Error: The MMS file %s is damaged and was not opened: %s" % (mms_file, reason)]
            self.assertEqual(self.lines(child, "mms"), named)
            self.assertEqual(self.lines(child, "mms info"), named)
            self.assertEqual(self.lines(child, "mms list"), named)
            self.answer(child, "mms init 2/2 me %s" % ME[1], question, "n")
            self.assertEqual(self.lines(child, "mms info"), named)
            with open(mms_file, "rb") as f:
                self.assertEqual(f.read(), damaged)
            self.answer(child, "mms init 2/2 me %s" % ME[1], question, "y")
            self.assertEqual(self.lines(child, "mms info"), ["The MMS is active for 2/2 multisig."])
            self.finish(child)
            with open(mms_file, "rb") as f:
                replaced = f.read()
            self.assertNotEqual(replaced, damaged)
            child = self.open_wallet(path, multisig_on=True)
            self.assertEqual(self.lines(child, "mms info"), ["The MMS is active for 2/2 multisig."])
            self.finish(child)
        finally:
            self.gone(child)

    def test_edges(self):
        path, address, _, _ = self.made()
        child = self.spawn(["--wallet-file=" + path, "--offline", "--bitmessage-address=" + self.service.url,
                            "--bitmessage-login=" + ME[0]])
        self.secret(child, "Wallet password: ", life.PASSWORD)
        child.expect(PROMPT)

        # Off: the four lines, then the console reports the line as unknown.
        out = self.command(child, "mms info")
        self.assertEqual(out.strip("\n").split("\n")[:4], DISABLED)
        self.assertIn("unknown command: mms info", out)
        child.sendline("set enable-multisig-experimental 1")
        self.secret(child, "Wallet password: ", life.PASSWORD)
        child.expect(PROMPT)

        self.assertEqual(self.lines(child, "mms"), ["The MMS is not active."])
        self.assertEqual(self.lines(child, "mms info"),
                         ['Error: The MMS is not active. Activate using the "mms init" command'])
        for counts in ("2/1", "0/3", "2/17", "2/3/4", "2"):
            with self.subTest(counts=counts):
                self.assertEqual(self.lines(child, "mms init %s me %s" % (counts, ME[1])), [COUNTS_REFUSED])
        self.assertEqual(self.lines(child, "mms init 2/3 me"),
                         ["Error: usage: mms init <required_signers>/<authorized_signers> <own_label> "
                          "<own_transport_address>"])
        self.assertEqual(self.lines(child, "mms init 16/16 me %s" % ME[1]), [""])
        self.assertEqual(self.lines(child, "mms info"), ["The MMS is active for 16/16 multisig."])
        out = self.answer(child, "mms init 2/3 me %s" % ME[1],
                          "Re-initialize by deleting all signer info and messages? (Y/Yes/N/No): ", "y")
        self.assertEqual(self.lines(child, "mms info"), ["The MMS is active for 2/3 multisig."])

        self.assertEqual(self.lines(child, "mms Info"), ["Error: Invalid MMS subcommand"])
        self.assertEqual(self.lines(child, "mms help"), self.lines(child, "help mms"))
        self.assertIn("  mms set <option_name> [<option_value>]\n", self.command(child, "mms help set"))
        self.assertEqual(self.lines(child, "mms help set auto-send"), ["Error: Usage: help mms [<subcommand>]"])
        self.assertEqual(self.lines(child, "mms signer 4 dave"), ["Error: Invalid signer number 4"])
        self.assertEqual(self.lines(child, "mms signer 2"),
                         ["Error: mms signer [<number> <label> [<transport_address> [<pellar_address>]]]"])
        # bob is this wallet under another name, so what goes to bob comes back here.
        self.assertEqual(self.lines(child, "mms signer 2 bob %s %s" % (ME[1], address)), [""])
        self.command(child, "mms signer 3 carol BM-carol %s" % address)

        for words, expected in (("mms set", "Error: Usage: mms set <option_name> [<option_value>]"),
                                ("mms set auto-send 1 2", "Error: Usage: mms set <option_name> [<option_value>]"),
                                ("mms set autosend", "Error: Unknown option"),
                                ("mms set auto-send maybe", "Error: Wrong option value"),
                                ("mms set auto-send", "Auto-send is off")):
            with self.subTest(words=words):
                self.assertEqual(self.lines(child, words), [expected])
        self.command(child, "mms set auto-send TRUE")
        self.assertEqual(self.lines(child, "mms set auto-send"), ["Auto-send is on"])
        self.command(child, "mms set auto-send 0")

        # A note declined, then sent: ready to send is bright green.
        child.sendline("mms note bob hello over there")
        child.expect_exact("Send these messages now? (Y/Yes/N/No): ")
        self.assertIn(BRIGHT_GREEN + "   1 out  bob: BM-me", child.before)
        child.sendline("n")
        child.expect(PROMPT)
        child.sendline("mms list")
        child.expect(PROMPT)
        self.assertIn(BRIGHT_GREEN + "   1 out  bob: BM-me", child.before)
        self.assertIn("Queued for sending.", self.answer(child, "mms send", "Send these messages now? (Y/Yes/N/No): ",
                                                         "y"))

        # The note comes back here: waiting is bright magenta, read it is plain magenta.
        child.sendline("mms receive")
        child.expect(PROMPT)
        self.assertIn(BRIGHT_MAGENTA + "   2 in   me: BM-me", child.before)
        shown = self.lines(child, "mms note")
        self.assertIn("Content: hello over there", shown)
        self.assertIn("State: waiting since ", "\n".join(shown))
        self.assertEqual(self.lines(child, "mms note"), [""])
        child.sendline("mms list")
        child.expect(PROMPT)
        self.assertIn(PLAIN_MAGENTA + "   2 in   me: BM-me", child.before)
        self.assertIn("processed", clean(child.before))
        # Read, it left the service too.
        self.assertEqual(json.loads(self.service.control(ME[0], "getAllInboxMessages"))["inboxMessages"], [])

        # Only a ready multisig wallet is offered a choice of steps (the engine suite
        # test_zurezudozaza_mms answers that menu); here the words.
        self.assertEqual(self.lines(child, "mms next now"), ["Error: Usage: mms next [sync]"])

        # The service gone: the error line and the usage line of "mms".
        self.service.stop()
        self.assertEqual(self.lines(child, "mms receive"),
                         ["Error: Error in MMS command: no connection to PyBitmessage at address " + self.service.url,
                          "Error: usage: mms [<subcommand> [<subcommand_parameters>]]"])
        self.finish(child)
        self.assertNotIn(ME[0], self.output())


if __name__ == "__main__":
    life.BINARY = sys.argv[1]
    life.STANDIN = sys.argv[2]
    with open(sys.argv[3]) as f:
        _, life.PASSWORD_KEY, _, life.MEMORY_KEY = f.readline().split()
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[4:])
