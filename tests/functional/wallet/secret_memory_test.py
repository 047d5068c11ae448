#!/usr/bin/python3
"""The secrets given on the real tavrel-wallet-cli's command line, and in a second case from a
configuration file after ordinary lines (with an old password in a commented-out line), looked for in the running program's memory at its prompt (/proc/PID/maps and /proc/PID/mem): the seed a wallet was
restored from is in no readable byte, the password and the logins only in the holders that
use them, the secret key of paid calls only in its binary form.

Where the host does not let this process read its child's memory (ptrace scope, a missing
capability), the case is a skip with the system's reason.

usage: secret_memory_test.py <wallet binary>
"""
import os
import re
import secrets
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from framework import console  # noqa: E402
from framework.console import PROMPT  # noqa: E402
import host_skip  # noqa: E402

BINARY = None
ANSI = re.compile(r"\x1b\[[0-9;]*m")
# A readable mapping this large is the sanitizer's shadow or a reservation of its allocator,
# mapped without backing: reading it would touch terabytes of zero pages, and it holds none
# of the program's own bytes.
LARGEST_MAPPING = 1 << 32


def clean(text):
    return ANSI.sub("", text).replace("\r\n", "\n")


def memory_of(pid):
    """The bytes of every readable mapping of the process, as one list of blocks."""
    blocks = []
    with open("/proc/%d/maps" % pid) as maps, open("/proc/%d/mem" % pid, "rb", 0) as mem:
        for line in maps:
            fields = line.split()
            start, end = (int(x, 16) for x in fields[0].split("-"))
            if not fields[1].startswith("r") or end - start > LARGEST_MAPPING:
                continue
            if len(fields) > 5 and fields[5] in ("[vvar]", "[vsyscall]"):
                continue
            try:
                mem.seek(start)
                blocks.append(mem.read(end - start))
            except OSError:
                # a device mapping or a guard page the kernel will not hand out
                continue
    return blocks


def count(blocks, needle):
    return sum(block.count(needle) for block in blocks)


class secrets_at_the_prompt(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def spawn(self, args):
        return console.console(BINARY, ["--subaddress-lookahead=1:1"] + args, cwd=self.dir,
                               log=os.path.join(self.dir, "w.log"), echo=False, show_wait=300)

    def seed_of_a_new_wallet(self):
        """The 25 seed words the program prints for a wallet it makes."""
        child = self.spawn(["--generate-new-wallet=" + os.path.join(self.dir, "made"), "--offline",
                            "--password", "made-pass"])
        child.expect_exact(console.LANGUAGE)
        child.sendline("1")
        child.expect_exact(console.BACKGROUND_MINING)
        child.sendline("n")
        child.expect(PROMPT)
        out = clean(child.transcript.getvalue())
        child.exit(300)
        block = re.search(r"to recover access to your wallet\.[^\n]*\n\n?(.*?)\n\*{70}", out, re.S).group(1)
        words = block.split()
        self.assertEqual(len(words), 25, block)
        return words

    @classmethod
    def setUpClass(cls):
        cls.seed_words = None

    def seed_words_of_a_new_wallet(self):
        """Made once for the cases, which restore from it."""
        if secrets_at_the_prompt.seed_words is None:
            secrets_at_the_prompt.seed_words = self.seed_of_a_new_wallet()
        return secrets_at_the_prompt.seed_words

    def secrets_to_give(self):
        words = self.seed_words_of_a_new_wallet()
        # Values no other byte of the program spells, so that every count is exact.
        tag = secrets.token_hex(6)
        given = {"words": words, "seed": " ".join(words), "tag": tag,
                 "password": "pw-" + tag + "-wallet", "daemon password": "dl-" + tag + "-daemon",
                 "service password": "bm-" + tag + "-service", "client key": secrets.token_hex(32)}
        given["daemon login"] = "node-user-" + tag + ":" + given["daemon password"]
        given["service login"] = "bm-user-" + tag + ":" + given["service password"]
        return given

    def check_at_the_prompt(self, args, given):
        """Restores a wallet with args and counts the copies of each secret at the prompt."""
        words, seed, tag = given["words"], given["seed"], given["tag"]
        child = self.spawn(args)
        try:
            child.expect_exact("Enter seed offset passphrase, empty if none: ")
            child.sendline("")
            if child.expect([PROMPT, r"Do you want to do it now\? \(Y/Yes/N/No\): "]) == 1:
                child.sendline("n")
                child.expect(PROMPT)
            self.assertIn("Generated new wallet: ", clean(child.transcript.getvalue()))
            try:
                blocks = memory_of(child.pid)
            except PermissionError as e:
                self.skipTest("the host does not let a process read its child's memory: %s" % e)
            self.assertGreater(sum(len(b) for b in blocks), 1 << 20, "the program's memory was read")
            # The read finds what the program holds: its own wallet file's name, and the user
            # part of each login, which is no secret and is kept as given.
            self.assertGreater(count(blocks, os.path.join(self.dir, "restored").encode()), 0)
            self.assertGreater(count(blocks, ("node-user-" + tag).encode()), 0)
            self.assertGreater(count(blocks, ("bm-user-" + tag).encode()), 0)

            found = {}
            # The seed, whole and by each pair of its words in a row (a word alone is in the
            # program's word list), and the key's text: the wallet keeps none of them.
            found["the seed"] = (count(blocks, seed.encode()), 0)
            for a, b in zip(words, words[1:]):
                found["seed words '%s %s'" % (a, b)] = (count(blocks, (a + " " + b).encode()), 0)
            client_key = given["client key"]
            found["the client key's text"] = (count(blocks, client_key.encode()), 0)
            found["the client key's text, upper case"] = (count(blocks, client_key.upper().encode()), 0)
            # A login as typed, user and password together, is held nowhere.
            found["the daemon login"] = (count(blocks, given["daemon login"].encode()), 0)
            # The message transporter keeps the service's login as given, user and password in
            # one holder.
            found["the service login"] = (count(blocks, given["service login"].encode()), 1)
            # The wallet password opens the wallet and is then dropped; the shell keeps none.
            found["the password"] = (count(blocks, given["password"].encode()), 0)
            # The daemon password: the engine's login (set_daemon keeps it to hand on) and the
            # HTTP client's, which answers the daemon's challenges.
            found["the daemon password"] = (count(blocks, given["daemon password"].encode()), 2)
            # The service password: in that holder alone.
            found["the service password"] = (count(blocks, given["service password"].encode()), 1)
            # A configuration file's comments are never read: their text is kept nowhere.
            for what in ("commented-out password", "comment after a value"):
                if what in given:
                    found["the " + what] = (count(blocks, given[what].encode()), 0)
            print("copies found, at most allowed:", {w: f for w, f in found.items() if "seed words" not in w})
            over = {what: n for what, (n, most) in found.items() if n > most}
            self.assertEqual(over, {}, "copies beyond the holders (found, at most): %s" %
                             {what: found[what] for what in over})
        finally:
            child.exit(300)

    def test_the_command_line_s_secrets_at_the_prompt(self):
        given = self.secrets_to_give()
        # Both forms of the options, as a user types them.
        self.check_at_the_prompt(
            ["--generate-new-wallet", os.path.join(self.dir, "restored"), "--restore-deterministic-wallet",
             "--offline", "--restore-height=0", "--electrum-seed", given["seed"],
             "--password=" + given["password"], "--daemon-login", given["daemon login"],
             "--bitmessage-login=" + given["service login"], "--rpc-client-secret-key", given["client key"]],
            given)

    def test_a_config_file_s_secrets_at_the_prompt(self):
        given = self.secrets_to_give()
        # An old password left in a commented-out line, and a note after a value.
        given["commented-out password"] = "old-pw-" + given["tag"] + "-commented"
        given["comment after a value"] = "note-" + given["tag"] + "-after"
        # The secrets after some 300 bytes of ordinary lines, as a user's file has them: the
        # parser's buffers of the lines before grow and are freed on the way.
        ordinary = ("# The wallet restored for the memory check, offline and from the start.\n"
                    "generate-new-wallet = %s\n"
                    "restore-deterministic-wallet=1\n"
                    "offline=1\n"
                    "\n"
                    "restore-height=0   # the first block\n"
                    "max-concurrency=2\n"
                    "# What follows is read once and is not to stay in the program's memory;\n"
                    "# the lines above are plain settings.\n") % os.path.join(self.dir, "restored")
        self.assertGreater(len(ordinary), 300)
        text = ordinary + ("electrum-seed=%s\n"
                           "# password = %s\n"
                           "password = %s\n"
                           "daemon-login=%s  # the node's\n"
                           "bitmessage-login=%s\n"
                           "rpc-client-secret-key=%s\n"
                           "log-file=%s  # %s\n") % (
            given["seed"], given["commented-out password"], given["password"], given["daemon login"],
            given["service login"], given["client key"], os.path.join(self.dir, "w.log"), given["comment after a value"])
        config = os.path.join(self.dir, "restore.conf")
        with open(config, "w") as f:
            f.write(text)
        self.check_at_the_prompt(["--config-file", config], given)


if __name__ == "__main__":
    BINARY = sys.argv[1]
    host_skip.main(argv=sys.argv[2:])
