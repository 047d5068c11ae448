#!/usr/bin/python3
"""The record of a send survives the sending process: through the real tavrel-wallet-cli
under a pseudo-terminal, on one test node, the sender is killed with SIGKILL right after
the line that says the transaction went out, then opened again. Whenever the node holds the
transaction, the reopened wallet shows its key ("get_tx_key"), its destination
("show_transfers"), and B, which never held the key, accepts the key ("check_tx_key").
The sends: a transfer and a sweep from A, a set signed offline by C and submitted by its
view-only wallet W (the signer holds that key, W the destination), and a 2/2 multisig set
proposed by P and signed and submitted by Q.

A proxy in front of the node forwards "/sendrawtransaction" and then cuts, truncates or
holds and cuts the reply, or answers a gateway's 504, a body that does not parse or a
status left empty: the wallet says the daemon may have received the transaction, keeps it
as pending with its key, and a retry spends other outputs. A request the proxy reads and drops leaves a pending entry
whose change never shows beside its inputs, and which fails once the wallet's clock is past
the pool rule. A one-shot send exits 0 when sent, 1 when it failed, 3 when its answer was lost.

On a link that moves nothing (the proxy holds every request), a Ctrl-C ends the program within
moments: at start-up, in a transfer before its relay (nothing sent), and in a relay whose reply
is held (kept as a lost reply, which the node then has); and balance and address answer while the
automatic refresh's request is held. A Ctrl-C after the transfer's first requests, or at its
last question, asks nothing more and sends nothing. A transfer and a refresh go on at once
while the automatic refresh's connection is dead. After each the wallet opens again and works.
On a second node that speaks only TLS, behind a byte forwarder that stalls the link, balance's
pause cuts the automatic refresh's first handshake: the wallet keeps trying TLS, and a refresh
works. Behind a forwarder that drops the wallet's first connection, a one-shot refresh reaches
such a node over TLS; with a pin that its certificate does not match, the refresh says that the
certificate was refused and why. Every command that "help all" lists, exit and the end of input
give the shell back (or end it, the wallet stored) within moments while the automatic refresh's
connection is dead.

The kill loop kills each kind of send (the four above and a sweep_all) just before each file
call it makes between its command and its success line, and at the relay; see judge_kill.

usage: send_record_shell_test.py <wallet binary> <test node binary> <file-call shim>
       <clock shim> <rounds per kind> [reply] [kill-short|kill-all] [console]
       (reply: the reply cases and exit statuses; kill-short: the kill loop of a transfer;
       kill-all: that of every kind; console: only every command of the shell, exit and the end
       of input, each behind the automatic refresh's dead connection)
"""
import contextlib
import hashlib
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

import pexpect

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, ".."))
import multisig_shell_test as multisig_shell  # noqa: E402
from framework import console, node as node_process, proxy, wallet_process  # noqa: E402
from framework.console import END  # noqa: E402
from multisig_shell_test import PROMPT, clean  # noqa: E402

WALLET = None
NODE = None
ROUNDS = 1
REPLY_CASES = False
PASSWORD = multisig_shell.PASSWORD
SMALL_TABLE = multisig_shell.SMALL_TABLE
SUBMITTED = re.compile(r"Transaction successfully submitted, transaction <([0-9a-f]{64})>")
STOPPED = "Command stopped by the user (Ctrl-C)."
# A question the shell asks: a password, a yes or no.
QUESTION = re.compile(r"[Pp]assword[^:\n]*: |\(Y/Yes/N/No\)")
LOST = re.compile(r"The daemon may have received the transaction <([0-9a-f]{64})>; it is kept as pending and a "
                  r"refresh will show whether it was accepted\.")
FIRST_ROUND, LATER_ROUND = multisig_shell.FIRST_ROUND, multisig_shell.LATER_ROUND
# Coinbases unlock after 60 blocks; more give rings of 16 enough unlocked members.
UNLOCK_BLOCKS = 70
FILE_SHIM = CLOCK_SHIM = None
# Past the time after which a send missing from the pool counts as failed.
CLOCK_AHEAD = 1000
ALL_KINDS = ["transfer", "sweep_single", "sweep_all", "submit_transfer", "submit_multisig"]
KILL_KINDS, MIN_KILLS = [], 0
# Only the walk over every command: its set-up makes only the wallets the walk uses.
WALK_ONLY = False


class shell(multisig_shell.shell):
    """One wallet process in its own folder, talking to the node or to the proxy."""

    def __init__(self, suite, name, *extra, port=None, env=None):
        self.suite, self.name = suite, name
        self.child = console.console(WALLET, suite.args(name, "--wallet-file", suite.path(name), *extra, port=port),
                                     env=env or suite.env(), cwd=suite.folder(name), echo=False)
        self.until_prompt()


class walk_shell:
    """A shell of the walk over every command: the wallet name through the proxy link, with
    its own clock shim's file; a held connection of link is this shell's alone."""

    def __init__(self, suite, name, link):
        self.name, self.link, self.clock_ahead = name, link, 0
        self.w, self.ahead = suite.open_on_a_clock(name, link)


def at_once(calls):
    """Runs each call on a thread of its own and waits for them all: what each returned, and
    what each raised (None where it returned)."""
    returned, raised = [None] * len(calls), [None] * len(calls)

    def run(n):
        try:
            returned[n] = calls[n]()
        except BaseException as e:
            raised[n] = e
    threads = [threading.Thread(target=run, args=(n,)) for n in range(len(calls))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return returned, raised


def raise_first(raised):
    """Raises the first of what the calls of at_once raised, once the others are shown."""
    errors = [e for e in raised if e]
    for e in errors[1:]:
        print("also %s: %s" % (type(e).__name__, e))
    if errors:
        raise errors[0]


class send_record(multisig_shell.multisig_suite):
    """The multisig suite's folders and wallet environment, with a node and proxy of its own."""

    @classmethod
    def setUpClass(cls):
        wallet_process.start_node_folder(cls, NODE, PASSWORD, with_proxy=True)
        if WALK_ONLY:
            cls.walk_set_up()
            return
        names = ["A", "B", "M", "C", "S"] + (["P", "Q"] if ROUNDS or KILL_KINDS else [])
        for name in names + ["W"]:
            os.makedirs(cls.folder(cls, name))

        def made(name, *where):
            return ([WALLET] + cls.args(cls, name, "--generate-new-wallet", cls.path(cls, name), "--mnemonic-language",
                                        "English", *SMALL_TABLE, *where, "version"), cls.folder(cls, name))
        # C never meets the node.
        runs = [made("A")] + [made(n, "--offline") if n == "C" else made(n) for n in names[1:]]
        cls.addr = dict(zip(names, wallet_process.make_wallets(runs, cls.env(cls))))
        view = clean(wallet_process.side_by_side(
            [([WALLET] + cls.args(cls, "C", "--wallet-file", cls.path(cls, "C"), "--offline", "viewkey"),
              cls.folder(cls, "C"))], cls.env(cls))[0])
        view = re.search(r"secret: ([0-9a-f]{64})", view).group(1)
        child = console.console(WALLET, cls.args(cls, "W", "--generate-from-view-key", cls.path(cls, "W"),
                                                 "--restore-height", "0", *SMALL_TABLE),
                                env=cls.env(cls), cwd=cls.folder(cls, "W"), echo=False)
        child.expect_exact("Standard address: ")
        child.sendline(cls.addr["C"])
        child.expect_exact("Secret view key: ")
        child.sendline(view)
        made_w = shell.__new__(shell)
        made_w.child = child
        made_w.until_prompt()
        made_w.close()

        # One coinbase per send and a few spare; the miner's blocks unlock them.
        cls.node.mine(2 * ROUNDS + 3 + (7 if REPLY_CASES else 0), cls.addr["A"])
        cls.node.mine(ROUNDS + 1, cls.addr["C"])
        cls.node.mine(2, cls.addr["S"])
        if KILL_KINDS:
            # The kill loop's sends: each one that went out spends an output of its own.
            for name in ("A", "C"):
                cls.node.mine(8 * len(KILL_KINDS), cls.addr[name])
        if ROUNDS or KILL_KINDS:
            cls.group = cls("test_1_killed_after_each_send").make_group()
            cls.node.mine(ROUNDS + 1 + (8 if "submit_multisig" in KILL_KINDS else 0), cls.group)
        cls.node.mine(UNLOCK_BLOCKS, cls.addr["M"])

    @classmethod
    def walk_set_up(cls):
        """S, which the walk types into, and B, its payee: the chain of the whole set-up, the
        coins of the wallets the walk never opens paid to B, so that S's coins and the ring
        members it may draw are the same."""
        names = ["S", "B"]
        for name in names:
            os.makedirs(cls.folder(cls, name))
        cls.addr = dict(zip(names, wallet_process.make_wallets(
            [([WALLET] + cls.args(cls, n, "--generate-new-wallet", cls.path(cls, n), "--mnemonic-language", "English",
                                  *SMALL_TABLE, "version"), cls.folder(cls, n)) for n in names], cls.env(cls))))
        # The blocks that the whole set-up pays to A and to C before S's two.
        cls.node.mine(3 + 1, cls.addr["B"])
        cls.node.mine(2, cls.addr["S"])
        cls.node.mine(UNLOCK_BLOCKS, cls.addr["B"])

    def args(self, name, *extra, port=None):
        return ["--log-file=" + os.path.join(self.dir, name, "log"), "--password-file", os.path.join(self.dir, "pw"),
                "--daemon-address", "127.0.0.1:%d" % (port or self.node.port),
                "--shared-ringdb-dir", os.path.join(self.dir, "ringdb")] + list(extra)

    def open(self, name, *extra, port=None, env=None):
        return shell(self, name, *extra, port=port, env=env)

    def preloaded(self, shims=None, **variables):
        """The wallet environment with the shims preloaded (by default the file-call one and
        the clock's)."""
        env = self.env()
        env.update({"LD_PRELOAD": ":".join(shims or (FILE_SHIM, CLOCK_SHIM)),
                    "ASAN_OPTIONS": "verify_asan_link_order=0:detect_leaks=0"})
        env.update({k: str(v) for k, v in variables.items()})
        return env

    def make_group(self):
        """P and Q as a 2/2 multisig group; its address."""
        p, q = shell(self, "P"), shell(self, "Q")
        first = {}
        for w in (p, q):
            self.assertNotIn("Error", w.run("set enable-multisig-experimental 1"))
            first[w.name] = FIRST_ROUND.findall(w.run("prepare_multisig"))[0]
        outs = {p.name: p.run("make_multisig 2 " + first["Q"]), q.name: q.run("make_multisig 2 " + first["P"])}
        for _ in range(4):
            if all(" multisig address: " in o or "Multisig address: " in o for o in outs.values()):
                break
            later = {n: LATER_ROUND.findall(o)[0] for n, o in outs.items()}
            outs = {p.name: p.run("exchange_multisig_keys " + later["Q"]),
                    q.name: q.run("exchange_multisig_keys " + later["P"])}
        found = {re.search(r"[Mm]ultisig address: ([0-9A-Za-z]+)", o).group(1) for o in outs.values()}
        self.assertEqual(len(found), 1, outs)
        p.close()
        q.close()
        return found.pop()

    # ------------------------------------------------------------------ checks

    def node_has(self, txid):
        reply = self.node.json("/gettransactions", json.dumps({"txs_hashes": [txid], "decode_as_json": False}).encode())
        return bool(reply.get("txs"))

    def check_record(self, name, txid, destination, check=True, has_key=True):
        """The reopened wallet's key and destination of txid; B accepts the key. A wallet
        that submitted a set signed elsewhere has the destination but no key."""
        self.assertTrue(self.node_has(txid), txid)
        w = self.open(name)
        out = w.run("get_tx_key " + txid)
        keys = [line[len("Tx key: "):] for line in out.split("\n") if line.startswith("Tx key: ")]
        if has_key:
            self.assertEqual(len(keys), 1, "%s lost the key of %s:\n%s" % (name, txid, out))
            self.assertRegex(keys[0], r"^([0-9a-f]{64})+$")
        else:
            self.assertEqual(keys, [], out)
            self.assertIn("no tx keys found for this txid", out)
        listed = [line for line in w.run("show_transfers").split("\n") if txid in line]
        self.assertEqual(len(listed), 1, listed)
        self.assertIn(" %s:" % destination, listed[0], "%s lost the destination of %s" % (name, txid))
        w.close()
        if check:
            self.assert_received(txid, keys[0], destination)
        return keys[0] if keys else None

    def assert_received(self, txid, key, destination):
        # B's own refresh notices may come first: its verdict is read by the txid.
        verdict = self.checker.run_for("check_tx_key %s %s %s" % (txid, key, destination), "in txid <%s>" % txid)
        self.assertIn("%s received " % destination, verdict)
        self.assertNotIn("received nothing", verdict)

    def killed_send(self, name, line, done=SUBMITTED, port=None):
        """Runs a sending command, answering yes, and kills the process with SIGKILL as soon
        as done shows: the transaction's id, and the text up to it."""
        w = self.open(name, port=port)
        w.child.sendline(line)
        text = ""
        while True:
            i = w.child.expect([done, PROMPT, r"Wallet password: |[Pp]assword[^:\n]*: ", r"\(Y/Yes/N/No\): "],
                               timeout=600)
            text += clean(w.child.before)
            if i == 0:
                txid = w.child.match.group(1)
                w.child.kill(signal.SIGKILL)
                w.child.finish(120)
                return txid, text
            if i == 1:
                # A refresh notice reprints the prompt; an error ends the command.
                self.assertNotIn("Error: ", text, "%s: no such line before the prompt" % line)
                continue
            w.child.sendline(PASSWORD if i == 2 else "y")

    def available_key_image(self, name):
        w = self.open(name)
        rows = [line.split() for line in w.run("incoming_transfers available verbose").split("\n")]
        w.close()
        images = [r[8] for r in rows if len(r) == 9 and r[2] == "unlocked" and re.fullmatch(r"[0-9a-f]{64}", r[8])]
        self.assertTrue(images, rows)
        return images[0]

    # ------------------------------------------------------------------ sends

    # Each kind of send: the wallet that sends, a preparation that gives the command line,
    # and whether that wallet holds the transaction's key.
    def prepare_transfer(self):
        return "A", "transfer %s 0.25" % self.addr["B"], True

    def prepare_sweep_single(self):
        return "A", "sweep_single %s %s" % (self.available_key_image("A"), self.addr["B"]), True

    def prepare_sweep_all(self):
        # S sweeps all it has; it is given more whenever nothing of it is unlocked.
        s = self.open("S")
        s.run("refresh")
        unlocked = re.search(r"unlocked balance: ([0-9.]+)", s.run("balance")).group(1)
        s.close()
        if float(unlocked) == 0:
            m = self.open("M")
            self.assertRegex(m.run("transfer %s 2" % self.addr["S"], ["y"]), SUBMITTED)
            m.close()
            self.node.mine(10, self.addr["M"])
        return "S", "sweep_all %s" % self.addr["B"], True

    def transfer_round(self):
        name, line, _ = self.prepare_transfer()
        txid, _ = self.killed_send(name, line)
        self.check_record(name, txid, self.addr["B"])

    def sweep_round(self):
        name, line, _ = self.prepare_sweep_single()
        txid, _ = self.killed_send(name, line)
        self.check_record(name, txid, self.addr["B"])

    def remove(self, *names):
        """Files of the last round, so that no command asks to overwrite them."""
        for name in names:
            for folder in ("W", "C", "P", "Q"):
                path = os.path.join(self.folder(folder), name)
                if os.path.exists(path):
                    os.remove(path)

    def prepare_submit_transfer(self):
        self.remove("unsigned_pellar_tx", "signed_pellar_tx")
        w = self.open("W")
        self.assertIn("Unsigned transaction(s) successfully written to file: unsigned_pellar_tx",
                      w.run("transfer %s 0.5" % self.addr["B"], ["y"]))
        w.close()
        shutil.copy(os.path.join(self.folder("W"), "unsigned_pellar_tx"), self.folder("C"))
        c = self.open("C", "--offline")
        self.assertIn("Transaction successfully signed to file signed_pellar_tx", c.run("sign_transfer", ["y"]))
        c.close()
        shutil.copy(os.path.join(self.folder("C"), "signed_pellar_tx"), self.folder("W"))
        return "W", "submit_transfer", False

    def offline_round(self):
        self.prepare_submit_transfer()
        txid, _ = self.killed_send("W", "submit_transfer")
        # A signed set carries no real transaction key: the signer keeps it, and with it B
        # checks the payment; W keeps the set's record of the send, its destination.
        self.check_record("W", txid, self.addr["B"], check=False, has_key=False)
        c = self.open("C", "--offline")
        key = [line for line in c.run("get_tx_key " + txid).split("\n") if line.startswith("Tx key: ")]
        c.close()
        self.assertEqual(len(key), 1)
        self.assert_received(txid, key[0][len("Tx key: "):], self.addr["B"])

    def prepare_submit_multisig(self):
        self.remove("info_P", "info_Q", "multisig_pellar_tx")
        p, q = self.open("P"), self.open("Q")
        for w in (p, q):
            w.run("refresh")
            self.assertIn("Multisig info exported to info_" + w.name, w.run("export_multisig_info info_" + w.name))
        shutil.copy(os.path.join(self.folder("P"), "info_P"), self.folder("Q"))
        shutil.copy(os.path.join(self.folder("Q"), "info_Q"), self.folder("P"))
        self.assertIn("Multisig info imported", p.run("import_multisig_info info_Q"))
        self.assertIn("Multisig info imported", q.run("import_multisig_info info_P"))
        q.close()
        self.assertIn("Unsigned transaction(s) successfully written to file: multisig_pellar_tx",
                      p.run("transfer %s 0.75" % self.addr["B"], ["y"]))
        p.close()
        shutil.copy(os.path.join(self.folder("P"), "multisig_pellar_tx"), self.folder("Q"))
        q = self.open("Q")
        self.assertIn("Transaction successfully signed to file multisig_pellar_tx", q.run("sign_multisig multisig_pellar_tx", ["y"]))
        q.close()
        return "Q", "submit_multisig multisig_pellar_tx", True

    def multisig_round(self):
        self.prepare_submit_multisig()
        txid, _ = self.killed_send("Q", "submit_multisig multisig_pellar_tx")
        self.check_record("Q", txid, self.addr["B"])

    def test_1_killed_after_each_send(self):
        self.checker = self.open("B")
        try:
            for n in range(ROUNDS):
                for round_of in (self.transfer_round, self.sweep_round, self.offline_round, self.multisig_round):
                    with self.subTest(round=n, kind=round_of.__name__):
                        round_of()
                # Change and spent outputs settle; the next round finds unlocked ones.
                self.node.mine(1, self.addr["M"])
        finally:
            self.checker.close()

    def test_2_reply_lost_after_the_node_took_it(self):
        self.checker = self.open("B")
        try:
            for mode in ("cut", "truncate", "hold", "gateway", "garbage", "empty_status"):
                with self.subTest(mode=mode):
                    self.proxy.spoil("/sendrawtransaction", mode, 1, hold=1)
                    txid, text = self.killed_send("A", "transfer %s 0.25" % self.addr["B"], LOST, self.proxy.port)
                    self.assertEqual(self.proxy.spoiled, 0)
                    self.assertNotIn("Error: ", text)
                    self.check_record("A", txid, self.addr["B"])
            # A retry spends other outputs: the node takes it.
            again = self.open("A")
            done = again.run("transfer %s 0.25" % self.addr["B"], ["y"])
            again.close()
            self.assertRegex(done, SUBMITTED)
            self.assertNotIn("double spend", done)
            self.node.mine(10, self.addr["M"])
        finally:
            self.checker.close()

    def test_3_request_read_and_never_forwarded(self):
        """The proxy reads the whole request and drops it: the wallet cannot tell and keeps a
        pending entry, whose change never counts beside its inputs; the clock rule fails it
        and the balance is the chain's again."""
        _, _, chain = self.settled("A")
        self.proxy.spoil("/sendrawtransaction", "drop", 1, hold=1)
        txid, text = self.killed_send("A", "transfer %s 0.25" % self.addr["B"], LOST, self.proxy.port)
        self.assertFalse(self.node_has(txid))
        w = self.open("A")
        for line in (w.run("rescan_spent"), w.run("balance")):
            for amount in re.findall(r"Balance: ([0-9.]+)", line):
                self.assertLessEqual(float(amount), float(re.search(r"Balance: ([0-9.]+)", chain).group(1)), line)
        w.close()
        txids, failed, now = self.settled("A", env=self.preloaded(TAVREL_CLOCK_AHEAD=CLOCK_AHEAD))
        self.assertIn(txid, failed)
        self.assertEqual(now, chain)

    def test_4_one_shot_exit_status(self):
        """A script tells a send that went out (0), one that failed (1) and one whose answer
        was lost (3, see refresh)."""
        def one_shot(port):
            return self.one_shot("A", port, "transfer", self.addr["B"], "0.25")
        status, out = one_shot(self.node.port)
        self.assertEqual(status, 0, out)
        self.assertRegex(out, SUBMITTED)
        for mode in ("garbage", "empty_status"):
            with self.subTest(mode=mode):
                self.proxy.spoil("/sendrawtransaction", mode, 1)
                status, out = one_shot(self.proxy.port)
                self.assertEqual(status, 3, out)
                self.assertRegex(out, LOST)
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        port = closed.getsockname()[1]
        closed.close()
        status, out = one_shot(port)
        self.assertEqual(status, 1, out)
        self.assertIn("Error: ", out)
        # Nothing went out: not a send that may be out.
        self.assertNotRegex(out, LOST)
        self.node.mine(10, self.addr["M"])

    def one_shot(self, name, port, *words):
        """Exit status and output of a run of the wallet with words (options, then one
        command) after the usual options."""
        run = subprocess.run([WALLET] + self.args(name, "--wallet-file", self.path(name), port=port) + list(words),
                             env=self.env(), cwd=self.folder(name), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, timeout=900)
        return run.returncode, clean(run.stdout.decode(errors="replace"))

    # ------------------------------------------------------------------ a stalled link

    # How long the shell may take to answer, or to end after a Ctrl-C, on a stalled link; a
    # request left to its timeout holds it 200 s and more.
    STOP_CEILING = 90

    def wait_for(self, condition, what, ceiling=STOP_CEILING):
        deadline = time.monotonic() + ceiling
        while not condition() and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(condition(), what)

    def give_up(self, child, link=None):
        """After a failed wait: the link (by default the proxy) moves and the program is
        stopped, since one still waiting would hold the wallet's files for the next case."""
        (link or self.proxy).release()
        try:
            child.stop()
        except AssertionError:
            pass

    def ended_by_ctrl_c(self, child, what, stalled=True):
        """Ctrl-C while the proxy holds every request (unless stalled is off): the program
        ends by itself within the ceiling, before the link moves. Its output and exit
        status."""
        started = time.monotonic()
        child.sendintr()
        try:
            status = child.finish(self.STOP_CEILING)
        except AssertionError:
            self.give_up(child)
            raise
        took = time.monotonic() - started
        if stalled:
            self.assertTrue(self.proxy.stalled(), "the link moved before the program ended")
        print("%s: the program ended %.1f s after the Ctrl-C" % (what, took))
        return clean(child.before), status

    def assert_stopped_quietly(self, text, after):
        """What a command stopped by a Ctrl-C that ended the shell printed after `after` (a
        text it showed before the Ctrl-C): no question, no error, no prompt, and the line
        that says it was stopped."""
        rest = text[text.rindex(after) + len(after):] if after else text
        self.assertIn(STOPPED, rest)
        self.assertNotRegex(rest, QUESTION)
        self.assertNotIn("Error: ", rest)
        self.assertIsNone(PROMPT.search(rest), rest)

    def answered_on_a_stalled_link(self, w, line, answer, link=None):
        """A command whose answer needs nothing from the daemon, while the proxy (or the
        link given) holds every request: its output up to the prompt after it (answer is a
        text it shows), before the link moves."""
        started = time.monotonic()
        w.child.sendline(line)
        try:
            w.child.expect_exact(answer, timeout=self.STOP_CEILING)
            text = w.child.before + w.child.after
            print("%s on a stalled link: answered after %.1f s" % (line, time.monotonic() - started))
            w.child.expect(PROMPT, timeout=self.STOP_CEILING)
        except AssertionError:
            self.give_up(w.child)
            raise
        print("%s on a stalled link: the prompt came back after %.1f s" % (line, time.monotonic() - started))
        self.assertTrue((link or self.proxy).stalled(), "the link moved before %s answered" % line)
        return clean(text + w.child.before)

    def relays_since(self, start):
        return [c for c in self.proxy.calls[start:] if c[0] == "/sendrawtransaction"]

    def test_6_ctrl_c_at_start_up_on_a_stalled_link(self):
        """The start-up connection waits on a link that moves nothing: a Ctrl-C ends the
        program at once, stored, without blaming the node; it opens again as it was."""
        # Opened in the shell before, A has its background-mining answer: its start-up asks
        # the daemon nothing before the signal handler is in place.
        _, _, chain = self.settled("A")
        connections = self.proxy.connections
        self.proxy.hold(every=True)
        try:
            child = console.console(WALLET, self.args("A", "--wallet-file", self.path("A"), port=self.proxy.port),
                                    env=self.env(), cwd=self.folder("A"), echo=False)
            child.expect_exact("Opened wallet: ", timeout=600)
            # Connecting: the link takes the connection and then moves nothing, the TLS
            # greeting included.
            self.wait_for(lambda: self.proxy.connections > connections, "the wallet never connected")
            text, status = self.ended_by_ctrl_c(child, "start-up")
        finally:
            self.proxy.release()
        self.assertEqual(status, 0, text)
        self.assertNotIn("failed to connect to daemon", text)
        self.assertNotIn("Error: ", text)
        self.assertIsNone(PROMPT.search(text), text)
        # Stored whole: it opens on a link that moves and is where it was.
        self.assertEqual(self.settled("A")[2], chain)

    def test_6_ctrl_c_in_a_transfer_on_a_stalled_link(self):
        """A transfer waits on the daemon before its first question: a Ctrl-C ends the
        program at once, and nothing was sent; the wallet opens again and sends."""
        _, _, chain = self.settled("A")
        w = self.open("A", port=self.proxy.port)
        self.assertNotIn("Error", w.run("set auto-refresh 0"))
        start = len(self.proxy.calls)
        self.proxy.hold(every=True)
        try:
            w.child.sendline("transfer %s 0.25" % self.addr["B"])
            self.wait_for(lambda: self.proxy.holding > 0, "the transfer asked the daemon nothing")
            text, status = self.ended_by_ctrl_c(w.child, "transfer before its relay")
        finally:
            self.proxy.release()
        self.assertEqual(status, 0, text)
        self.assertNotRegex(text, SUBMITTED)
        self.assertNotRegex(text, LOST)
        self.assert_stopped_quietly(text, None)
        self.assertEqual(self.relays_since(start), [])
        self.assertEqual(self.settled("A")[2], chain)

    def test_6_ctrl_c_at_the_transfers_first_requests_on_a_stalled_link(self):
        """The link stalls after the transfer's first one, two or three requests (its fee
        and priority questions among them): a Ctrl-C ends the program at once, and nothing
        is asked after it, the password included; nothing was sent."""
        _, _, chain = self.settled("A")
        for passing in (1, 2, 3):
            with self.subTest(passing=passing):
                w = self.open("A", port=self.proxy.port)
                self.assertNotIn("Error", w.run("set auto-refresh 0"))
                start = len(self.proxy.calls)
                self.proxy.hold(every=True, let_through=passing)
                try:
                    w.child.sendline("transfer %s 0.25" % self.addr["B"])
                    self.wait_for(lambda: self.proxy.holding > 0, "the transfer asked the daemon nothing more")
                    text, status = self.ended_by_ctrl_c(w.child, "transfer after %d request(s)" % passing)
                finally:
                    self.proxy.release()
                self.assertEqual(status, 0, text)
                self.assert_stopped_quietly(text, None)
                self.assertEqual(self.relays_since(start), [])
                self.assertEqual(self.settled("A")[2], chain)

    def test_6_ctrl_c_at_the_transfers_question(self):
        """A Ctrl-C at "Is this okay?" is the end of input there: the transfer sends nothing
        and the program ends; the wallet opens again as it was."""
        _, _, chain = self.settled("A")
        w = self.open("A", port=self.proxy.port)
        self.assertNotIn("Error", w.run("set auto-refresh 0"))
        start = len(self.proxy.calls)
        w.child.sendline("transfer %s 0.25" % self.addr["B"])
        w.child.expect(r"Wallet password: |[Pp]assword[^:\n]*: ", timeout=600)
        w.child.sendline(PASSWORD)
        w.child.expect_exact("Is this okay?  (Y/Yes/N/No): ", timeout=600)
        text, status = self.ended_by_ctrl_c(w.child, "at the transfer's question", stalled=False)
        self.assertEqual(status, 0, text)
        self.assert_stopped_quietly(text, None)
        self.assertNotRegex(text, SUBMITTED)
        self.assertNotRegex(text, LOST)
        self.assertEqual(self.relays_since(start), [])
        self.assertEqual(self.settled("A")[2], chain)

    def test_6_ctrl_c_in_a_held_relay_on_a_stalled_link(self):
        """The relay went out and its reply is held: a Ctrl-C ends the program at once, with
        the send kept as one whose reply was lost; once the link moves the node has it, and
        the reopened wallet has its key and destination."""
        w = self.open("A", port=self.proxy.port)
        self.assertNotIn("Error", w.run("set auto-refresh 0"))
        start = len(self.proxy.calls)
        self.proxy.held = {"/sendrawtransaction"}
        self.proxy.hold()
        try:
            w.child.sendline("transfer %s 0.25" % self.addr["B"])
            w.child.expect(r"Wallet password: |[Pp]assword[^:\n]*: ", timeout=600)
            w.child.sendline(PASSWORD)
            w.child.expect_exact("Is this okay?  (Y/Yes/N/No): ", timeout=600)
            w.child.sendline("y")
            self.wait_for(lambda: self.proxy.holding > 0, "the relay never came")
            # From here nothing passes, as on a stalled link.
            self.proxy.hold(every=True)
            text, status = self.ended_by_ctrl_c(w.child, "held relay")
        finally:
            self.proxy.release()
            self.proxy.held = set()
        self.assertEqual(status, 0, text)
        m = LOST.search(text)
        self.assertIsNotNone(m, text)
        self.assert_stopped_quietly(text, m.group(0))
        self.assertNotRegex(text, SUBMITTED)
        self.assertEqual(len(self.relays_since(start)), 1)
        # The held request reaches the node once the link moves.
        self.wait_for(lambda: self.node_has(m.group(1)), "the held relay never reached the node")
        self.checker = self.open("B")
        try:
            self.check_record("A", m.group(1), self.addr["B"])
        finally:
            self.checker.close()
        self.node.mine(10, self.addr["M"])

    def release_held(self, link=None):
        """Lets the held requests go and waits until the proxy (or the link given) holds none:
        the next round must count only a request held for itself, not one still on its way
        out."""
        link = link or self.proxy
        link.release()
        self.wait_for(lambda: link.holding == 0, "the proxy still holds a request after the release")

    def open_on_a_clock(self, name, link=None):
        """The wallet through the proxy (or the link given), its clock put ahead by the seconds
        written to the file it returns (none yet): a test brings the automatic refresh now
        instead of in 80 to 100 s."""
        ahead = os.path.join(self.folder(name), "clock_ahead")
        with open(ahead, "w") as f:
            f.write("0")
        w = self.open(name, port=(link or self.proxy).port,
                      env=self.preloaded(shims=(CLOCK_SHIM,), TAVREL_CLOCK_AHEAD_FILE=ahead))
        # The clock's jump must not lock the console.
        self.assertNotIn("Error", w.run("set inactivity-lock-timeout 0"))
        return w, ahead

    def test_6_balance_while_the_automatic_refresh_waits_on_a_stalled_link(self):
        """The automatic refresh's request is held: balance and address answer at once, and
        after the link moves a refresh works. The wallet's clock is put ahead to bring the
        automatic refresh now instead of in 80 to 100 s."""
        w, ahead = self.open_on_a_clock("B")
        try:
            balance = re.search(r"^Balance: .*$", w.run("balance"), re.M).group(0)
            address = re.search(r"\b[1-9A-HJ-NP-Za-km-z]{90,}\b", w.run("address")).group(0)
            self.proxy.hold(every=True)
            try:
                with open(ahead, "w") as f:
                    f.write("120")
                self.wait_for(lambda: self.proxy.holding > 0, "no automatic refresh came")
                self.assertIn(balance, self.answered_on_a_stalled_link(w, "balance", balance))
                self.assertIn(address, self.answered_on_a_stalled_link(w, "address", address))
            finally:
                self.proxy.release()
            self.assertIn("Refresh done", w.run("refresh"))
            self.assertIn(balance, w.run("balance"))
        finally:
            if w.child.isalive():
                w.close()

    def test_6_a_command_takes_the_link_from_the_automatic_refresh(self):
        """The automatic refresh's connection dies (the proxy holds it; new ones pass): a
        transfer asks its password within moments and goes out, and a typed refresh
        finishes, while that connection is still held."""
        w, ahead = self.open_on_a_clock("A")
        try:
            # Other cases turn it off in this wallet.
            self.assertNotIn("Error", w.run("set auto-refresh 1"))
            for round_, line in enumerate(("transfer %s 0.25" % self.addr["B"], "refresh")):
                with self.subTest(line=line.split()[0]):
                    self.proxy.hold_connection()
                    try:
                        # Each round brings the automatic refresh now, not in 80 to 100 s.
                        with open(ahead, "w") as f:
                            f.write(str(120 * (round_ + 1)))
                        self.wait_for(lambda: self.proxy.holding > 0, "no automatic refresh came")
                        started = time.monotonic()
                        w.child.sendline(line)
                        if line == "refresh":
                            w.child.expect_exact("Refresh done", timeout=self.STOP_CEILING)
                        else:
                            w.child.expect(r"Wallet password: |[Pp]assword[^:\n]*: ", timeout=self.STOP_CEILING)
                        print("%s behind a dead automatic refresh: went on after %.1f s"
                              % (line.split()[0], time.monotonic() - started))
                        self.assertGreater(self.proxy.holding, 0, "the dead connection was let go")
                        if line != "refresh":
                            w.child.sendline(PASSWORD)
                            w.child.expect_exact("Is this okay?  (Y/Yes/N/No): ", timeout=self.STOP_CEILING)
                            w.child.sendline("y")
                            w.child.expect(SUBMITTED, timeout=self.STOP_CEILING)
                        w.child.expect(PROMPT, timeout=self.STOP_CEILING)
                        self.assertGreater(self.proxy.holding, 0, "the dead connection was let go")
                    except AssertionError:
                        self.give_up(w.child)
                        raise
                    finally:
                        self.release_held()
        finally:
            if w.child.isalive():
                w.close()
        self.node.mine(10, self.addr["M"])

    # ------------------------------------------------------------------ every command

    # The words that take a command to the daemon where it needs some; every other command of
    # "help all" is typed bare. A changed command list needs no change here: the walk types
    # whatever the shell lists.
    def command_lines(self, s):
        w = s.w
        txid = re.search(r"\b([0-9a-f]{64})\b", w.run("show_transfers in")).group(1)
        image = [r[8] for r in (line.split() for line in w.run("incoming_transfers available verbose").split("\n"))
                 if len(r) == 9 and re.fullmatch(r"[0-9a-f]{64}", r[8])][0]
        to = self.addr["B"]
        images = os.path.join(self.folder(s.name), "key_images_out")
        outputs = os.path.join(self.folder(s.name), "outputs_out")
        return {
            "transfer": "transfer %s 0.25" % to, "sweep_all": "sweep_all %s" % to,
            "sweep_below": "sweep_below 1000 %s" % to, "sweep_account": "sweep_account 0 %s" % to,
            "sweep_single": "sweep_single %s %s" % (image, to), "donate": "donate 0.25",
            "show_transfer": "show_transfer " + txid, "scan_tx": "scan_tx " + txid,
            "print_ring": "print_ring " + txid, "get_tx_proof": "get_tx_proof %s %s" % (txid, to),
            "check_tx_key": "check_tx_key %s %s %s" % (txid, "0" * 64, to),
            "check_tx_proof": "check_tx_proof %s %s OutProofV2" % (txid, to),
            "get_spend_proof": "get_spend_proof " + txid, "check_spend_proof": "check_spend_proof %s SpendProofV1" % txid,
            "get_reserve_proof": "get_reserve_proof all",
            "check_reserve_proof": "check_reserve_proof %s ReserveProofV2" % self.addr["S"],
            "set_daemon": "set_daemon 127.0.0.1:%d" % s.link.port, "start_mining": "start_mining 1",
            "export_key_images": "export_key_images " + images, "import_key_images": "import_key_images " + images,
            "export_outputs": "export_outputs " + outputs, "import_outputs": "import_outputs " + outputs,
            "is_output_spent": "is_output_spent 0 0", "show_transfers": "show_transfers pool",
        }

    # What a command may ask on its way: the wallet password (also a new one, which stays the
    # same, and a seed's passphrase, with their confirmations), and no to every yes/no question.
    ANSWERS = [(re.compile(r"[Pp]assword[^:\n]*: |passphrase[^:\n]*: "), PASSWORD),
               (re.compile(r"\(Y/Yes/N/No\)[^\n]*: ?"), "n")]

    # Each command spends about a second waiting behind the held connection and doing little:
    # so many shells walk the commands side by side, each on its own copy of the wallet behind
    # a proxy of its own, so that what one holds is that shell's connection alone.
    WALK_SHELLS = 8
    # A command that reads what another one writes: walked after it in the same shell.
    READS_WHAT = {"import_key_images": "export_key_images", "import_outputs": "export_outputs"}

    def behind_a_dead_automatic_refresh(self, s, line, until_end=False):
        """Holds the connection of the automatic refresh's next request of the walk shell s,
        brings that refresh now, types line and answers its questions: the seconds until its
        prompt (or, with until_end, until the program ended), while that connection is still
        held."""
        what = "end of input" if line is None else line
        w, link = s.w, s.link
        link.hold_connection()
        try:
            calls_before = len(link.calls)
            deadline = time.monotonic() + self.STOP_CEILING
            while link.holding == 0 and time.monotonic() < deadline:
                # The refresh is due 80 to 100 s after the last one ended, which the clock
                # may already have put ahead (one that ended after the last jump): each jump
                # makes it due whenever the last one ended.
                s.clock_ahead += 120
                with open(s.ahead, "w") as f:
                    f.write(str(s.clock_ahead))
                jumped = time.monotonic()
                while link.holding == 0 and time.monotonic() < min(deadline, jumped + 3):
                    time.sleep(0.05)
            self.assertGreater(link.holding, 0, "no automatic refresh came before %s; the last requests before "
                               "and since: %r, %r" % (what, link.calls[max(0, calls_before - 6):calls_before],
                                                      link.calls[calls_before:]))
            # What the background refresh printed before (its prompt among it) is no answer.
            w.child.child.expect([pexpect.TIMEOUT], timeout=0.2)
            started = time.monotonic()
            if line is None:
                w.child.sendeof()
            else:
                w.child.sendline(line)
            patterns = [PROMPT] + [p for p, _ in self.ANSWERS]
            while True:
                remaining = self.STOP_CEILING - (time.monotonic() - started)
                if remaining <= 0:
                    self.give_up(w.child, link)
                    raise AssertionError("%s: still asking after %d s; it showed: %r"
                                         % (what, self.STOP_CEILING, clean(w.child.before)[-400:]))
                if until_end:
                    try:
                        w.child.finish(max(1, remaining))
                    except AssertionError:
                        self.give_up(w.child, link)
                        raise AssertionError("%s: the program did not end within %d s" % (what, self.STOP_CEILING))
                    break
                try:
                    i = w.child.expect(patterns, timeout=max(1, remaining))
                except AssertionError:
                    self.give_up(w.child, link)
                    raise AssertionError("%s: no prompt within %d s behind the held request; it showed: %r; the "
                                         "requests since the hold: %r" % (what, self.STOP_CEILING,
                                                                          clean(w.child.before)[-400:],
                                                                          link.calls[calls_before:]))
                if i == 0:
                    break
                w.child.sendline(self.ANSWERS[i - 1][1])
            took = time.monotonic() - started
            self.assertGreater(link.holding, 0, "the held connection was let go before %s answered" % what)
            return took
        finally:
            self.release_held(link)

    def copy_wallet(self, name, copy):
        """The files of the closed wallet name again as the wallet copy, in a folder of its own."""
        os.makedirs(self.folder(copy))
        for entry in os.listdir(self.folder(name)):
            if entry == name or entry.startswith(name + "."):
                shutil.copy2(os.path.join(self.folder(name), entry),
                             os.path.join(self.folder(copy), copy + entry[len(name):]))

    def walk_parts(self, order, count):
        """The commands of order dealt in turn to count shells, but one that reads what another
        writes goes to the writer's shell; each part in order's order."""
        shell_of = {}
        for n, name in enumerate(order):
            writer = self.READS_WHAT.get(name)
            shell_of[name] = shell_of[writer] if writer in shell_of else n % count
        return [[name for name in order if shell_of[name] == k] for k in range(count)]

    def test_7_every_command_behind_a_dead_automatic_refresh(self):
        """Every command the shell lists, typed while the automatic refresh's connection is
        dead (the proxy holds it; new connections pass): each gives its prompt back within
        moments, not after that request's minutes of timeout."""
        names = ["S"] + ["S-%d" % n for n in range(2, self.WALK_SHELLS + 1)]
        for name in names[1:]:
            self.copy_wallet("S", name)
        links = [self.proxy] + [proxy.slow_proxy(self.node.port) for _ in names[1:]]
        shells = []
        try:
            opened, raised = at_once([lambda n=n, l=l: walk_shell(self, n, l) for n, l in zip(names, links)])
            shells = [s for s in opened if s]
            raise_first(raised)
            for s in shells:
                self.assertNotIn("Error", s.w.run("set auto-refresh 1"))
            listed = sorted(set(re.findall(r"^  ([a-z_]+)\b", shells[0].w.run("help all"), re.M)))
            self.assertIn("transfer", listed)
            lines = [self.command_lines(s) for s in shells]
            unknown = set(lines[0]) - set(listed)
            self.assertFalse(unknown, "the table names commands the shell does not list")
            # Mining pays this wallet and its copies: the blocks that follow bring lines (and
            # prompts) of the background refresh's own, so the two mining commands come last,
            # in the first shell once the others have ended.
            mining = ["start_mining", "stop_mining"]
            parts = self.walk_parts([n for n in listed if n not in mining], len(shells))
            times = []
            failed = threading.Event()

            def walk(k):
                # The first command that fails ends the walk of every shell: its own is
                # stopped then.
                s = shells[k]
                try:
                    for name in parts[k]:
                        if failed.is_set():
                            return
                        times.append((self.behind_a_dead_automatic_refresh(s, lines[k].get(name, name)), name))
                except BaseException:
                    failed.set()
                    raise
                finally:
                    if k > 0 and s.w.child.isalive():
                        s.w.close()
            raise_first(at_once([lambda k=k: walk(k) for k in range(len(shells))])[1])
            for name in mining:
                times.append((self.behind_a_dead_automatic_refresh(shells[0], lines[0].get(name, name)), name))
            self.assertEqual(sorted(n for _, n in times), sorted(listed), "a command of the list was not walked")
            times.sort(reverse=True)
            print("%d commands behind a dead automatic refresh in %d shells; the slowest: %s"
                  % (len(times), len(shells), ", ".join("%s %.1f s" % (n, t) for t, n in times[:5])))
        finally:
            try:
                for s in shells:
                    if s.w.child.isalive():
                        s.w.close()
            finally:
                for link in links[1:]:
                    link.stop()

    def test_7_exit_and_end_of_input_behind_a_dead_automatic_refresh(self):
        """exit, and the end of standard input, while the automatic refresh's connection is
        dead: the program ends within moments and stores the wallet first."""
        for how in ("exit", None):
            with self.subTest(how=how or "end of input"):
                s = walk_shell(self, "S", self.proxy)
                stored_before = os.stat(self.path("S")).st_mtime_ns
                try:
                    took = self.behind_a_dead_automatic_refresh(s, how, until_end=True)
                finally:
                    if s.w.child.isalive():
                        s.w.child.stop()
                print("%s behind a dead automatic refresh: the program ended after %.1f s" % (how or "end of input", took))
                self.assertEqual(s.w.child.exitstatus, 0)
                self.assertGreater(os.stat(self.path("S")).st_mtime_ns, stored_before, "the wallet was not stored")

    def tls_node(self, name):
        """A node that speaks only TLS, with a certificate made here, and a new wallet, name,
        made offline for it."""
        folder = os.path.join(self.dir, "tls-" + name)
        os.makedirs(folder)
        key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        node = node_process.node(NODE, os.path.join(folder, "node"), "--tls-cert", cert, "--tls-key", key)
        try:
            os.makedirs(self.folder(name))
            wallet_process.make_wallets([([WALLET] + self.args(name, "--generate-new-wallet", self.path(name),
                                                               "--mnemonic-language", "English", *SMALL_TABLE,
                                                               "--offline", "version"), self.folder(name))],
                                        self.env())
        except BaseException:
            node.stop()
            raise
        return node

    @contextlib.contextmanager
    def tls_node_behind_a_link(self, name):
        """A node and wallet of tls_node behind a stalling forwarder: yields the forwarder and
        a list for the shells the case opens. Closes those, then stops the forwarder and the
        node."""
        node = self.tls_node(name)
        link = proxy.stalling_forwarder(node.port)
        opened = []
        try:
            yield link, opened
        finally:
            try:
                for w in opened:
                    if w.child.isalive():
                        w.close()
            finally:
                link.stop()
                node.stop()

    def test_6_tls_kept_when_a_pause_cuts_the_first_handshake(self):
        """A node that speaks only TLS, not reachable when the wallet starts: the automatic
        refresh's first handshake is held, and balance's pause cuts it. A cut handshake is
        no sign that the node lacks TLS: once the link moves, a refresh works."""
        with self.tls_node_behind_a_link("T") as (link, opened):
            ahead = os.path.join(self.folder("T"), "clock_ahead")
            with open(ahead, "w") as f:
                f.write("0")
            # The link refuses connections until listen(): the start-up connection fails
            # without a handshake, so that no TLS has been seen working yet.
            w = self.open("T", port=link.port,
                          env=self.preloaded(shims=(CLOCK_SHIM,), TAVREL_CLOCK_AHEAD_FILE=ahead))
            opened.append(w)
            self.assertNotIn("Error", w.run("set inactivity-lock-timeout 0"))
            link.hold()
            link.listen()
            try:
                with open(ahead, "w") as f:
                    f.write("120")
                self.wait_for(lambda: link.holding > 0, "no automatic refresh came")
                self.assertRegex(self.answered_on_a_stalled_link(w, "balance", "Balance: ", link=link),
                                 r"Balance: ")
                self.wait_for(lambda: link.given_up > 0, "balance's pause left the held handshake alone")
                self.assertTrue(link.stalled(), "the link moved before the handshake was cut")
            finally:
                link.release()
            out = w.run("refresh")
            self.assertIn("Refresh done", out)
            self.assertNotIn("failed to connect to daemon", out)

    def test_6_tls_node_reached_after_its_first_connection_was_dropped(self):
        """A node that speaks only TLS behind a link that accepts and closes the wallet's
        start-up connection (a restarting proxy does): the fall back to plain TCP that follows
        gets no reply from the node, so it is not kept, and the next command, a refresh,
        reaches the node over TLS."""
        with self.tls_node_behind_a_link("U") as (link, opened):
            link.drop_next(1)
            link.listen()
            w = self.open("U", port=link.port)
            opened.append(w)
            self.assertEqual(link.dropped, 1, "the start-up connection was not dropped")
            out = w.run("refresh")
            self.assertIn("Refresh done", out)
            self.assertNotIn("failed to connect to daemon", out)

    def test_6_refused_certificate_is_named(self):
        """A pin that the node's certificate does not match: besides the line about the
        daemon not started, the refresh says that the certificate was refused and why, on
        screen and in the log."""
        node = self.tls_node("V")
        try:
            other = hashlib.sha256(b"another node's certificate").hexdigest().upper()
            pin = ":".join(other[i:i + 2] for i in range(0, len(other), 2))
            status, out = self.one_shot("V", node.port, "--log-level", "0", "--daemon-ssl-allowed-fingerprints",
                                        pin, "refresh")
            self.assertEqual(status, 1, out)
            self.assertIn("Daemon either is not started or wrong port was passed.", out)
            refused = "Error: The daemon's certificate was refused: its fingerprint is not among the allowed ones."
            self.assertIn(refused, out)
            with open(os.path.join(self.dir, "V", "log")) as f:
                self.assertIn(refused[len("Error: "):], f.read())
        finally:
            node.stop()

    # ------------------------------------------------------------------ kill loop

    def settled(self, name, env=None):
        """After a refresh: the txids of the wallet's history, those of its failed sends,
        and its balance line."""
        w = self.open(name, env=env)
        w.run("refresh")
        txids = set(re.findall(r"\b[0-9a-f]{64}\b", w.run("show_transfers")))
        failed = set(re.findall(r"\b[0-9a-f]{64}\b", w.run("show_transfers failed")))
        balance = re.search(r"^Balance: .*$", w.run("balance"), re.M).group(0)
        w.close()
        return txids, failed, balance

    def send_under(self, name, line, env, hook=None):
        """Runs a send through the proxy in a process the shim (or hook, given the process)
        may kill: (died, text, file calls counted at the prompt and at the end)."""
        file_log = env.get("TAVREL_FILE_LOG")

        def calls():
            return len(open(file_log).read().splitlines()) if file_log and os.path.exists(file_log) else 0
        mark = env.get("TAVREL_KILL_MARK")
        if mark and os.path.exists(mark):
            os.unlink(mark)
        child = console.console(WALLET, self.args(name, "--wallet-file", self.path(name), port=self.proxy.port),
                                env=env, cwd=self.folder(name), echo=False)
        if hook:
            hook(child)
        try:
            return self.drive_send(name, line, child, calls, mark)
        finally:
            # A failed check must not leave the wallet open for the next process.
            if child.isalive():
                child.kill(signal.SIGKILL)
                child.finish(120)

    def drive_send(self, name, line, child, calls, mark):
        answers = [PROMPT, r"Wallet password: |[Pp]assword[^:\n]*: ", r"\(Y/Yes/N/No\): ", END]
        at_prompt, sent, done, text = None, False, False, ""
        while True:
            i = child.expect(answers + [SUBMITTED], timeout=600)
            text += clean(child.before)
            if i == 3:
                child.close()
                self.assertTrue(sent, "%s died before the command: the opening's file steps moved\n%s" % (name, text))
                return True, text, at_prompt, None
            if i == 4:
                # The send's own file steps end here; later ones (a refresh) are not its.
                text += child.after
                done, end = True, calls()
                continue
            if i == 0 and not sent:
                at_prompt, sent = calls(), True
                if mark:
                    open(mark, "w").close()
                child.sendline(line)
            elif i == 0 and not done:
                # A refresh notice reprints the prompt; an error ends the command.
                self.assertNotIn("Error: ", text, "%s: no such line before the prompt" % line)
            elif i == 0:
                child.exit(300)
                return False, text, at_prompt, end
            else:
                child.sendline(PASSWORD if i == 1 else "y")

    def judge_kill(self, name, before, has_key):
        """After a killed send: the node took it, and the reopened wallet has its key and
        destination; or the node has nothing new, every entry the send left fails once the
        clock rule applies, and the balance is what it was. Which of the two it was."""
        before_txids, before_balance, taken = before
        txids, _, balance = self.settled(name)
        new = txids - before_txids
        if self.proxy.taken > taken:
            self.assertEqual(len(new), 1, "the node took a transaction that the reopened %s does not know" % name)
            # The key and destination the reopened wallet shows; B's check of the key runs in
            # the rounds killed after the success line.
            self.check_record(name, new.pop(), self.addr["B"], check=False, has_key=has_key)
            # Change and spent outputs settle; the next round finds unlocked ones.
            self.node.mine(10, self.addr["M"])
            return "taken"
        for txid in new:
            self.assertFalse(self.node_has(txid), txid)
        if new:
            _, failed, balance = self.settled(name, env=self.preloaded(TAVREL_CLOCK_AHEAD=CLOCK_AHEAD))
            self.assertTrue(new <= failed, (new, failed))
        self.assertEqual(balance, before_balance)
        return "not sent"

    def kill_kind(self, prepare, outcomes):
        """One kind of send killed at each file step between its command and its success
        line, and at the relay (the request read by the proxy and not forwarded; forwarded
        and taken, the reply not yet back)."""
        name, line, has_key = prepare()
        file_log = os.path.join(self.dir, "file_calls")
        if os.path.exists(file_log):
            os.unlink(file_log)
        died, text, first, last = self.send_under(name, line, self.preloaded(TAVREL_FILE_LOG=file_log))
        self.assertFalse(died, text)
        self.assertRegex(text, SUBMITTED)
        self.node.mine(10, self.addr["M"])
        points = [("file step", n) for n in range(1, last - first + 1)] + [("relay", "drop"), ("relay", "cut")]
        for point in points:
            with self.subTest(kind=prepare.__name__, point=point):
                name, line, has_key = prepare()
                txids, _, balance = self.settled(name)
                before = txids, balance, self.proxy.taken
                if point[0] == "file step":
                    self.proxy.spoil("/sendrawtransaction", None, 0)
                    died, text, _, _ = self.send_under(name, line, self.preloaded(
                        TAVREL_KILL_AT_CALL=point[1], TAVREL_KILL_MARK=os.path.join(self.dir, "kill_mark")))
                else:
                    def arm(child, mode=point[1]):
                        def kill():
                            child.kill(signal.SIGKILL)
                        self.proxy.spoil("/sendrawtransaction", mode, 1, **({"before": kill} if mode == "drop"
                                                                              else {"after": kill}))
                    died, text, _, _ = self.send_under(name, line, self.env(), hook=arm)
                self.assertTrue(died, "%s was not killed at %s:\n%s" % (name, point, text))
                outcomes.append((prepare.__name__, point, self.judge_kill(name, before, has_key)))

    def test_5_killed_at_each_step_of_the_send(self):
        outcomes = []
        try:
            for prepare in [getattr(self, "prepare_" + kind) for kind in KILL_KINDS]:
                self.kill_kind(prepare, outcomes)
        finally:
            for kind, point, outcome in outcomes:
                print("killed %s at %s: %s" % (kind, point, outcome))
            print("%d kill rounds" % len(outcomes))
        self.assertGreaterEqual(len(outcomes), MIN_KILLS)


if __name__ == "__main__":
    WALLET, NODE, FILE_SHIM, CLOCK_SHIM, ROUNDS = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
    words = sys.argv[6:]
    REPLY_CASES = "reply" in words
    if "kill-all" in words:
        KILL_KINDS, MIN_KILLS = ALL_KINDS, 20
    elif "kill-short" in words:
        KILL_KINDS, MIN_KILLS = ALL_KINDS[:1], 3
    names = ["test_1_killed_after_each_send"]
    if REPLY_CASES:
        names += ["test_2_reply_lost_after_the_node_took_it", "test_3_request_read_and_never_forwarded",
                  "test_4_one_shot_exit_status", "test_6_ctrl_c_at_start_up_on_a_stalled_link",
                  "test_6_ctrl_c_in_a_transfer_on_a_stalled_link", "test_6_ctrl_c_in_a_held_relay_on_a_stalled_link",
                  "test_6_ctrl_c_at_the_transfers_first_requests_on_a_stalled_link",
                  "test_6_ctrl_c_at_the_transfers_question",
                  "test_6_balance_while_the_automatic_refresh_waits_on_a_stalled_link",
                  "test_6_a_command_takes_the_link_from_the_automatic_refresh",
                  "test_6_tls_kept_when_a_pause_cuts_the_first_handshake",
                  "test_6_tls_node_reached_after_its_first_connection_was_dropped",
                  "test_6_refused_certificate_is_named"]
    if KILL_KINDS:
        names += ["test_5_killed_at_each_step_of_the_send"]
    if "console" in words:
        WALK_ONLY = True
        names = ["test_7_every_command_behind_a_dead_automatic_refresh",
                 "test_7_exit_and_end_of_input_behind_a_dead_automatic_refresh"]
    suite = unittest.TestSuite(send_record(n) for n in names)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
