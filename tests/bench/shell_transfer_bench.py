#!/usr/bin/python3
"""The transfer command of the real tavrel-wallet-cli as a user runs it: a wallet file with a
password, the test node on loopback over a copy of the spendable chain, the program under a
pseudo-terminal. Each round sends one "transfer <address> <amount>" line, answers the
password prompt and the confirmation question at once, and stops the clock at the
"Transaction successfully submitted" text. Several wallet processes each run several rounds,
since the first transfer of a process also pays what the process sets up on first use.

One more process, not counted in the figure, logs the console and the engine at debug
level; the wallet's own timestamps then split each of its rounds into the password checks
(password sent to the first line of the planner), the plan (to the question), the
submission (answer to "Transaction successfully sent") and the record kept after it (to
the text).

There is no fair anchor: no smaller run of the program does the same work, so the closing
line gives the median against the goal of 0.10 s. Run it pinned (taskset), node and wallet
alike.

usage: shell_transfer_bench.py <wallet binary> <test node binary> <spendable chain folder>
                               [--processes N] [--rounds N]
"""
import argparse
import datetime
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "functional"))
sys.path.insert(0, os.path.join(HERE, "..", "functional", "wallet"))
from framework import console, wallet_process  # noqa: E402
from framework.console import PROMPT  # noqa: E402
import spend_chain_node  # noqa: E402

GOAL = 0.10
PASSWORD = "bench-transfer-pass"
PASSWORD_PROMPT = "Wallet password: "
QUESTION = "Is this okay?  (Y/Yes/N/No): "
SUBMITTED = re.compile(r"Transaction successfully submitted, transaction <([0-9a-f]{64})>")
# Hang guards only: a loaded machine never comes near them.
WAIT = 600
# Coinbases unlock 60 blocks on.
UNLOCKING_BLOCKS = 61
BREAKDOWN_LOG = "--log-level=*:WARNING,console_handler:DEBUG,wallet.vivero2:DEBUG,msgwriter:INFO"
# The wallet log's marks of a round, by the text of their lines.
LOG_MARKS = (("plan", re.compile(r"\tsrc/wallet/spend/transfer_planner\.cpp:\d+\t")),
             ("sent", re.compile(r"\tTransaction successfully sent\. ")),
             ("shown", re.compile(r"\tmsgwriter\t.*\tTransaction successfully submitted, ")))


def until_prompt(child):
    """Output up to the next console prompt, opening questions answered."""
    text = ""
    while True:
        i = child.expect([PROMPT, PASSWORD_PROMPT, r"Enter password[^:\n]*: ",
                          r"Do you want to do it now\? \(Y/Yes/N/No\): "], timeout=WAIT)
        text += child.before
        if i == 0:
            return text
        child.sendline("n" if i == 3 else PASSWORD)


def log_time(line):
    return datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S.%f").replace(
        tzinfo=datetime.timezone.utc).timestamp()


class bench:
    def __init__(self, wallet, node_binary, fixture):
        self.wallet = wallet
        self.tmp = tempfile.mkdtemp(prefix="tavrel-shell-transfer-bench.")
        self.facts = spend_chain_node.description(fixture)
        self.node = spend_chain_node.spend_chain_node(node_binary, fixture, os.path.join(self.tmp, "node"))
        with open(os.path.join(self.tmp, "pw"), "w") as f:
            f.write(PASSWORD)
        self.path = os.path.join(self.tmp, "w")
        self.log = os.path.join(self.tmp, "w.log")
        self.env = wallet_process.shell_env(self.tmp)

    def args(self, *extra):
        return ["--log-file=" + self.log, "--daemon-address", "127.0.0.1:%d" % self.node.port,
                "--shared-ringdb-dir", os.path.join(self.tmp, "ringdb")] + list(extra)

    def make_wallet(self, coinbases):
        """A new wallet that owns the coinbases, unlocked; its address. It starts its scan at
        the chain's top: the blocks below hold nothing of it."""
        top = self.node.height() - 1
        p = subprocess.run([self.wallet] + self.args("--generate-new-wallet", self.path, "--mnemonic-language",
                                                     "English", "--password-file", os.path.join(self.tmp, "pw"),
                                                     "set", "refresh-from-block-height", str(top)),
                           input=(PASSWORD + "\n").encode(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           env=self.env, cwd=self.tmp, timeout=WAIT)
        address = wallet_process.address_made(p.stdout.decode(errors="replace"))
        self.node.mine(coinbases, address)
        self.node.mine(UNLOCKING_BLOCKS, self.facts["miner_address"])
        return address

    def open(self, *extra):
        # pexpect waits 50 ms before each send by default; answers come at once here.
        child = console.console(self.wallet, self.args("--wallet-file", self.path, *extra), env=self.env, cwd=self.tmp,
                                echo=False, show_wait=WAIT, send_delay=None)
        until_prompt(child)
        return child

    def close(self, child):
        child.exit(WAIT)

    def round(self, child, line):
        """The moments (time.time()) of: command sent, password prompt, password sent,
        question, answer sent, submitted text."""
        t = [time.time()]
        child.sendline(line)
        child.expect_exact(PASSWORD_PROMPT, timeout=WAIT)
        t.append(time.time())
        child.sendline(PASSWORD)
        t.append(time.time())
        if child.expect([re.escape(QUESTION), PROMPT], timeout=WAIT) != 0:
            raise RuntimeError("no confirmation question:\n" + wallet_process.clean(child.before))
        t.append(time.time())
        child.sendline("y")
        t.append(time.time())
        if child.expect([SUBMITTED, PROMPT], timeout=WAIT) != 0:
            raise RuntimeError("not submitted:\n" + wallet_process.clean(child.before))
        t.append(time.time())
        child.expect(PROMPT, timeout=WAIT)
        return t

    def log_marks(self, since):
        """Per round after the log offset: the first moment of each mark."""
        rounds = []
        with open(self.log) as f:
            f.seek(since)
            for line in f:
                if "\tconsole_handler\t" in line and "Read command: transfer" in line:
                    rounds.append({})
                    continue
                for name, pattern in LOG_MARKS:
                    if rounds and name not in rounds[-1] and pattern.search(line):
                        rounds[-1][name] = log_time(line)
        return rounds

    def stop(self):
        try:
            self.node.stop()
        finally:
            shutil.rmtree(self.tmp, ignore_errors=True)


def ms(seconds):
    return "%.1f ms" % (seconds * 1000)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("wallet")
    parser.add_argument("node")
    parser.add_argument("fixture")
    parser.add_argument("--processes", type=int, default=3)
    parser.add_argument("--rounds", type=int, default=8)
    a = parser.parse_args()
    b = bench(os.path.abspath(a.wallet), os.path.abspath(a.node), os.path.abspath(a.fixture))
    try:
        # Each round spends at most two coinbases; room to spare.
        b.make_wallet(2 * (a.processes + 1) * a.rounds + 4)
        recipient = b.facts["recipient_address"]
        totals, first, parts = [], [], []
        for p in range(a.processes):
            child = b.open()
            for r in range(a.rounds):
                t = b.round(child, "transfer %s 1" % recipient)
                totals.append(t[5] - t[0])
                parts.append((t[1] - t[0], t[3] - t[2], t[5] - t[4]))
                if r == 0:
                    first.append(totals[-1])
                print("process %d round %d: %s (to the password prompt %s, password to question %s, "
                      "answer to submitted %s)" % (p + 1, r + 1, ms(totals[-1]), ms(parts[-1][0]),
                                                   ms(parts[-1][1]), ms(parts[-1][2])), flush=True)
            b.close(child)

        since = os.path.getsize(b.log)
        child = b.open(BREAKDOWN_LOG)
        moments = [b.round(child, "transfer %s 1" % recipient) for _ in range(a.rounds)]
        b.close(child)
        split = []
        for t, m in zip(moments, b.log_marks(since)):
            if len(m) == len(LOG_MARKS):
                split.append((m["plan"] - t[2], t[3] - m["plan"], m["sent"] - t[4], m["shown"] - m["sent"]))
    finally:
        b.stop()

    columns = list(zip(*parts))
    print("median of %d rounds: to the password prompt %s, password to question %s, answer to submitted %s"
          % (len(totals), ms(statistics.median(columns[0])), ms(statistics.median(columns[1])),
             ms(statistics.median(columns[2]))))
    if len(split) == len(moments):
        s = list(zip(*split))
        print("wallet log, median of %d rounds at debug level: password checks %s, plan %s, submission %s, "
              "record kept %s" % (len(split), ms(statistics.median(s[0])), ms(statistics.median(s[1])),
                                  ms(statistics.median(s[2])), ms(statistics.median(s[3]))))
    else:
        print("wallet log: the marks of %d of %d rounds were not found, no breakdown" % (
            len(moments) - len(split), len(moments)))
    print("first transfer of a process, median of %d processes: %s" % (len(first), ms(statistics.median(first))))
    median = statistics.median(totals)
    print("transfer command to submitted, median of %d rounds: %.3f s, goal %.2f s: %s"
          % (len(totals), median, GOAL, "met" if median <= GOAL else "missed"))
    # The debug log always carries the marks: a breakdown that found none proved nothing.
    return 0 if len(split) == len(moments) else 1


if __name__ == "__main__":
    sys.exit(main())
