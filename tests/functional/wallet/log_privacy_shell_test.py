#!/usr/bin/python3
"""What the real tavrel-wallet-cli's log file tells about the rings it signs, read by the
ring log reader (tests/wallet/ring_log_attack.py) as an attacker who also has the chain.
On one test node a miner C pays wallet A in outputs of many-output transactions (so that
global indices run ahead of heights), then mines a long chain; A then spends with one-shot transfers and lists
its outputs with "incoming_transfers verbose", at each --log-level from 0 to 4 into a log
of that level. From each level's log the reader tries to name the spent member of every
ring A signed so far; no rule may beat chance. The rings and key images are the node's
blobs; which output each key image spends, the rows A's screen shows.

usage: log_privacy_shell_test.py <wallet binary> <test node binary>
"""
import os
import re
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, ".."))
import cache_reader  # noqa: E402
from framework import wallet_process  # noqa: E402
from ringdb_files import absolute  # noqa: E402

READER = os.path.join(HERE, "..", "..", "wallet", "ring_log_attack.py")
WALLET = None
NODE = None
PASSWORD = "log-privacy-pass-1"
SMALL_TABLE = ("--subaddress-lookahead", "1:1")
SUBMITTED = re.compile(r"Transaction successfully submitted, transaction <([0-9a-f]{64})>")
# amount, spent, lock state, RingCT, global index, <txid>, address index, <output key>, key image
ROW = re.compile(r"^ *[0-9.]+ +[TF] +\S+ +\S+ +(\d+) +<[0-9a-f]{64}> +\d+ +<([0-9a-f]{64})> +([0-9a-f]{64})$", re.M)
SHOWN = re.compile(r"\|INFO\|incoming_transfers: (\d+) line\(s\) naming owned outputs shown, not logged$", re.M)
LEVELS = range(5)
FIRST_SENDS = 12
SENDS_PER_LEVEL = 2


class log_privacy_shell(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        wallet_process.start_node_folder(cls, NODE, PASSWORD)
        try:
            cls.make_chain()
        except BaseException:
            wallet_process.stop_node_folder(cls)
            raise

    @classmethod
    def make_chain(cls):
        runs = [([WALLET] + cls.args(os.path.join(cls.dir, "make.log"), "--generate-new-wallet",
                                     os.path.join(cls.dir, name), "--mnemonic-language", "English", *SMALL_TABLE,
                                     "version"), None) for name in ("A", "B", "C")]
        cls.addr = dict(zip(("A", "B", "C"), wallet_process.make_wallets(runs, cls.env())))
        cls.node.mine(150, cls.addr["C"])
        cls.run_wallet("C", "fund.log", 0, "refresh")
        # Two transactions of 12 outputs to A among eight of 14 to B, in one block: A's
        # outputs then carry global indices well above their block's height and every
        # count the logs hold, and are few among their neighbours. They stay within a
        # byte's range, as the transactions' JSON in the logs does, which the reader
        # leaves out (the planted lines below hold it to that).
        for n in range(10):
            to, outputs, amount = (cls.addr["A"], 12, "4") if n in (3, 6) else (cls.addr["B"], 14, "1")
            cls.run_wallet("C", "fund.log", 0, "transfer", *([to, amount] * outputs))
        # Then a long chain of the miner's outputs, in which A's are few: decoys then
        # seldom are A's own outputs, as on a real chain.
        cls.node.mine(600, cls.addr["C"])
        cls.run_wallet("A", "first.log", 0, "refresh")
        cls.rings = []

    @classmethod
    def tearDownClass(cls):
        wallet_process.stop_node_folder(cls)

    @classmethod
    def args(cls, log, *extra):
        return ["--log-file=" + log, "--password-file", os.path.join(cls.dir, "pw"),
                "--daemon-address", "127.0.0.1:%d" % cls.node.port, "--trusted-daemon",
                "--shared-ringdb-dir", os.path.join(cls.dir, "ringdb")] + list(extra)

    @classmethod
    def env(cls):
        env = wallet_process.shell_env(cls.dir)
        env["PELLAR_LOG_FORMAT"] = "%logger|%level|%msg"
        return env

    @classmethod
    def run_wallet(cls, name, log, level, *command):
        argv = [WALLET] + cls.args(os.path.join(cls.dir, log), "--wallet-file", os.path.join(cls.dir, name),
                                   "--log-level", str(level), *command)
        p = subprocess.run(argv, env=cls.env(), cwd=cls.dir, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=600)
        out = wallet_process.clean(p.stdout.decode())
        if p.returncode != 0:
            raise AssertionError("%s %s: exit %d\n%s" % (name, " ".join(command[:1]), p.returncode, out))
        return out

    def send(self, log, level):
        """A one-shot transfer from A; the rings of its inputs from the node's blob."""
        out = self.run_wallet("A", log, level, "transfer", self.addr["B"], "1")
        m = SUBMITTED.search(out)
        self.assertIsNotNone(m, out)
        reply = self.node.json("/gettransactions", ('{"txs_hashes": ["%s"]}' % m.group(1)).encode())
        prefix = cache_reader.read_prefix(cache_reader.Reader(bytes.fromhex(reply["txs"][0]["as_hex"])))
        for vin in prefix["vin"]:
            self.rings.append((vin[3].hex(), absolute(vin[2])))

    def judge(self, level, log, rows):
        """The reader's verdict on one log, every ring so far in its truth."""
        folder = os.path.join(self.dir, "judged-%d" % level)
        os.mkdir(folder)
        os.rename(os.path.join(self.dir, log), os.path.join(folder, log))
        spent_by_image = {image: index for index, _, image in rows}
        with open(os.path.join(folder, "truth.txt"), "w") as f:
            for image, ring in self.rings:
                self.assertIn(image, spent_by_image, "a key image the screen does not show")
                self.assertIn(spent_by_image[image], ring)
                f.write("%s %d %s\n" % (log, spent_by_image[image], " ".join(map(str, ring))))
        distribution = self.node.result("get_output_distribution",
                                        {"amounts": [0], "cumulative": True, "binary": False})
        with open(os.path.join(folder, "offsets.txt"), "w") as f:
            f.write(" ".join(map(str, distribution["distributions"][0]["distribution"])))
        return self.read(folder) + (os.path.join(folder, log),)

    @staticmethod
    def read(folder):
        p = subprocess.run([sys.executable, READER, "--rules-only", folder], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=300)
        return p.returncode, p.stdout.decode()

    def planted(self, path, rows, inside):
        """The reader's verdict on a judged log with one more line that names every output
        A owns, so every ring's spent member alone: inside the object of the first
        "transaction_created" record (the transaction's JSON, whose bytes the reader
        leaves out), or as a record of its own just before that one."""
        with open(path) as f:
            lines = f.read().split("\n")
        first = next(i for i, line in enumerate(lines) if "|INFO|transaction_created: <" in line)
        head = lines[first].split("|INFO|")[0] + "|INFO|"
        self.assertEqual(head + "{", lines[first + 1])
        owned = sorted(index for index, _, _ in rows)
        if inside:
            lines.insert(first + 2, head + '  "planted": [ %s ],' % ", ".join(map(str, owned)))
        else:
            lines.insert(first, head + "planted: " + " ".join(map(str, owned)))
        folder = os.path.dirname(path) + ("-inside" if inside else "-outside")
        os.mkdir(folder)
        for name in ("truth.txt", "offsets.txt"):
            shutil.copy(os.path.join(os.path.dirname(path), name), folder)
        with open(os.path.join(folder, os.path.basename(path)), "w") as f:
            f.write("\n".join(lines))
        return self.read(folder)

    def test_no_log_level_names_the_spent_members(self):
        for _ in range(FIRST_SENDS):
            self.send("first.log", 0)
        for level in LEVELS:
            with self.subTest(level=level):
                log = "level-%d.log" % level
                for _ in range(SENDS_PER_LEVEL):
                    self.send(log, level)
                screen = self.run_wallet("A", log, level, "incoming_transfers", "verbose")
                rows = [(int(index), key, image) for index, key, image in ROW.findall(screen)]
                self.assertGreaterEqual(len(rows), 24, screen)
                status, verdict, path = self.judge(level, log, rows)
                print("level %d, %d rings:\n%s" % (level, len(self.rings), verdict))
                self.assertEqual(0, status, verdict)
                self.assertTrue(verdict.rstrip().endswith("no rule beats chance"), verdict)
                with open(path) as f:
                    logged = f.read()
                # the listing reached the log as one line, its rows only the screen
                self.assertEqual([str(len(rows))], SHOWN.findall(logged))
                for line in logged.split("\n"):
                    for index, key, image in rows:
                        self.assertFalse(key in line and image in line, line)
                if level == 1:
                    status, verdict = self.planted(path, rows, inside=True)
                    self.assertEqual(0, status, verdict)
                    status, verdict = self.planted(path, rows, inside=False)
                    self.assertEqual(1, status, verdict)
                    self.assertRegex(verdict, r"\nnamed alone +[0-9]+  LEAK\n")


if __name__ == "__main__":
    WALLET = sys.argv[1]
    NODE = sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"])
