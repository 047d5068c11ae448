#!/usr/bin/python3
"""The test node as a process on a free loopback port over its own folder: asked through
the framework's client (curl where a login or TLS is in the way) and read with jq (binary
replies through the independent tree reader), its answers
compared with its LMDB store, read by python3-lmdb while it runs. Blocks are mined by the
node's own template and nonce search; signed spends come from the spend_maker helper.

usage: node_process_test.py <tavrel-testnode> <spend_maker> <tavrel-wallet-cli> [--regtest] [test names]
"""
import hashlib
import http.client
import json
import os
import re
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import lmdb

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from framework import console, node as node_process  # noqa: E402

TREE_DUMP = os.path.join(HERE, "..", "..", "rpc", "storage_tree_dump.py")
NODE = SPEND_MAKER = WALLET = None
REGTEST = False
PAYER_SEED, PAYEE_SEED = 71, 72
# An empty request in the binary form: the header and a section of no entries.
EMPTY_BINARY = struct.pack("<IIB", 0x01011101, 0x01020101, 1) + b"\x00"


# Hang guards only: under load the 80 blocks of the chain case took over 300 s.
def run(args, data=None, timeout=1200):
    out = subprocess.run(args, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    if out.returncode != 0:
        raise RuntimeError("%s failed: %s" % (args[0], out.stderr.decode(errors="replace")))
    return out.stdout


def jq(filter_text, document):
    return json.loads(run(["jq", "-c", filter_text], data=document))


class store:
    """The node's chain store, read by a second process (this one) while the node runs."""

    def __init__(self, folder):
        self.folder = folder

    def read(self, fn):
        env = lmdb.open(self.folder, readonly=True, lock=True, max_dbs=64, subdir=True)
        try:
            with env.begin() as txn:
                return fn(env, txn)
        finally:
            env.close()

    def _items(self, env, txn, name, dupsort=False):
        db = env.open_db(name.encode(), txn=txn, create=False, dupsort=dupsort)
        return [(bytes(k), bytes(v)) for k, v in txn.cursor(db=db).iternext(keys=True, values=True)]

    def hashes(self):
        """Main-chain block ids by height."""
        def fn(env, txn):
            info = self._items(env, txn, "block_info", True)
            by_height = {struct.unpack_from("<Q", v, 0)[0]: v[48:80].hex() for _, v in info}
            return [by_height[h] for h in range(len(by_height))]
        return self.read(fn)

    def height(self):
        return len(self.hashes())

    def top(self):
        return self.hashes()[-1]

    def pool(self):
        return sorted(k.hex() for k, _ in self.read(lambda env, txn: self._items(env, txn, "txpool_meta")))

    def alt_blocks(self):
        return sorted(k.hex() for k, _ in self.read(lambda env, txn: self._items(env, txn, "alt_blocks")))

    def tx_height(self, txid):
        """Height of the block holding txid, None when the chain does not hold it."""
        for _, v in self.read(lambda env, txn: self._items(env, txn, "tx_indices", True)):
            if v[:32].hex() == txid:
                return struct.unpack_from("<Q", v, 48)[0]
        return None


class node(node_process.node):
    def __init__(self, directory, extra=(), keep=False):
        self.dir = directory
        self.log = os.path.join(directory, "node.log")
        args = list(extra)
        if REGTEST:
            args.append("--regtest")
        if keep:
            args.append("--keep-fakechain")
        # Hang guard for one call: under load the 80 blocks of the chain case took over 300 s.
        super().__init__(NODE, directory, *args, log_path=self.log, call_timeout=1200)
        self.store = store(os.path.join(directory, "fake", "lmdb"))

    def curl(self, path, body, extra=()):
        return run(["curl", "-sS", "--max-time", "1200", "-H", "Content-Type: application/json"] + list(extra) +
                   ["--data-binary", "@-", self.url + path], data=body)

    def json(self, path, request, filter_text="."):
        return jq(filter_text, self.post(path, json.dumps(request).encode())[1])

    def rpc(self, method, params=None, filter_text="."):
        envelope = {"jsonrpc": "2.0", "id": "0", "method": method, "params": params or {}}
        return self.json("/json_rpc", envelope, filter_text)

    def binary(self, path, filter_text="."):
        with tempfile.NamedTemporaryFile(dir=self.dir, suffix=".bin", delete=False) as f:
            f.write(self.post(path, EMPTY_BINARY)[1])
        try:
            return jq(filter_text, run(["/usr/bin/python3", TREE_DUMP, f.name]))
        finally:
            os.remove(f.name)

    def pool_hashes(self):
        reply = self.binary("/get_transaction_pool_hashes.bin")
        assert reply["status"][1] == b"OK".hex(), reply
        if "tx_hashes" not in reply:
            return []
        code, value = reply["tx_hashes"]
        if isinstance(value, list):
            return sorted(value)
        return sorted(value[i:i + 64] for i in range(0, len(value), 64))


def address_of(seed):
    return run([SPEND_MAKER, "address", str(seed)]).decode().strip()


class case(node_process.node_case):
    make_node = node


class chain_and_pool(case):
    def test_info_pool_refusals_reorganisation_pops_and_restart(self):
        notified = os.path.join(self.dir, "reorg-notify.txt")
        script = os.path.join(self.dir, "notify.sh")
        with open(script, "w") as f:
            f.write("#!/bin/sh\necho \"$@\" >> '%s'\n" % notified)
        os.chmod(script, 0o755)
        n = self.start(["--reorg-notify", script + " %s %h %n %d"])
        payer = address_of(PAYER_SEED)

        # "/get_info" against the store: a new chain holds its genesis block only.
        info = n.json("/get_info", {}, "{height, top_block_hash, status}")
        self.assertEqual({"height": 1, "top_block_hash": n.store.top(), "status": "OK"}, info)

        # Enough coinbases for rings of 16 and unlocked spends.
        mined = n.mine_blocks(80, payer)
        self.assertEqual(81, mined["height"])
        self.assertFalse(mined["reorganized"])
        self.assertEqual(n.store.hashes()[1:], mined["blocks"])
        info = n.rpc("get_info", {}, ".result | {height, top_block_hash}")
        self.assertEqual({"height": n.store.height(), "top_block_hash": n.store.top()}, info)

        txs = json.loads(run([SPEND_MAKER, "spends", str(n.port), str(PAYER_SEED), str(PAYEE_SEED)]))

        def submit(name, filter_text="."):
            return n.json("/sendrawtransaction", {"tx_as_hex": txs[name]["hex"]}, filter_text)

        flags = "{status, double_spend, fee_too_low, too_big, tx_extra_too_big, nonzero_unlock_time, not_relayed}"
        accepted = submit("good", flags)
        self.assertEqual({"status": "OK", "double_spend": False, "fee_too_low": False, "too_big": False,
                          "tx_extra_too_big": False, "nonzero_unlock_time": False, "not_relayed": False}, accepted)
        good = txs["good"]["id"]
        self.assertEqual([good], n.pool_hashes())
        self.assertEqual([good], n.store.pool())
        # Relayed through the loopback peer layer: the pool records it as broadcast.
        relayed = n.json("/gettransactions", {"txs_hashes": [good]}, ".txs[0] | {in_pool, relayed}")
        self.assertEqual({"in_pool": True, "relayed": True}, relayed)

        # Each refusal carries its own flag, and nothing reaches the pool.
        for name, flag in (("double", "double_spend"), ("low_fee", "fee_too_low"),
                           ("big_extra", "tx_extra_too_big"), ("unlock", "nonzero_unlock_time")):
            with self.subTest(refusal=name):
                reply = submit(name)
                self.assertEqual("Failed", reply["status"])
                self.assertTrue(reply[flag], reply)
                others = [k for k in ("double_spend", "fee_too_low", "too_big", "tx_extra_too_big",
                                      "nonzero_unlock_time") if k != flag and reply[k]]
                self.assertEqual([], others)
        oversized = n.json("/sendrawtransaction", {"tx_as_hex": "00" * 1000001}, "{status, too_big}")
        self.assertEqual({"status": "Failed", "too_big": True}, oversized)
        self.assertEqual([good], n.store.pool())
        key_image = txs["good"]["key_images"][0]
        spent = n.json("/is_key_image_spent", {"key_images": [key_image]}, ".spent_status")
        self.assertEqual([2], spent, "spent by a pool transaction")

        # One block later the transaction is in that block and gone from the pool.
        mined = n.mine_blocks(1, payer)
        self.assertEqual(82, mined["height"])
        self.assertEqual(81, n.store.tx_height(good))
        self.assertEqual([], n.pool_hashes())
        self.assertEqual([], n.store.pool())
        self.assertEqual([1], n.json("/is_key_image_spent", {"key_images": [key_image]}, ".spent_status"))

        # Mine 5, the second spend in one of the last three; then 6 on the parent 3 below the top.
        n.mine_blocks(2, payer)
        self.assertEqual("OK", submit("good2", ".status"))
        good2 = txs["good2"]["id"]
        old = n.mine_blocks(3, payer)
        self.assertEqual(87, old["height"])
        self.assertEqual(84, n.store.tx_height(good2))
        hashes = n.store.hashes()
        parent = hashes[-4]
        replaced = hashes[-3:]
        branch = n.mine_blocks(6, payer, parent)
        self.assertTrue(branch["reorganized"])
        self.assertEqual(90, branch["height"])
        self.assertEqual(90, n.store.height())
        self.assertEqual(branch["blocks"][-1], n.store.top())
        self.assertEqual(hashes[:-3] + branch["blocks"], n.store.hashes())
        self.assertEqual(sorted(replaced), [h for h in n.store.alt_blocks() if h in replaced])
        self.assertEqual(3, n.json("/get_info", {}, ".alt_blocks_count"))
        self.assertEqual([good2], n.store.pool(), "the old branch's transaction is back in the pool")
        self.assertEqual([good2], n.pool_hashes())
        self.assertIsNone(n.store.tx_height(good2))
        if REGTEST:
            # The regression-test chain switches by the fork-native rules: the replaced
            # blocks are kept with their transactions and no reorganisation notice is sent.
            self.assertFalse(os.path.exists(notified))
        else:
            # One reorganisation, when the branch grew heavier than the old chain: at its
            # fourth block (split height 84, new height 88, 4 new blocks, 3 discarded); its
            # last two blocks then simply extended the main chain.
            with open(notified) as f:
                self.assertEqual("84 88 4 3\n", f.read())
        pops, tx_block = 3, 90

        # Pops: once the spend is in a block again, popping down past that block brings it
        # back to the pool.
        n.mine_blocks(1, payer)
        self.assertEqual(tx_block, n.store.tx_height(good2))
        self.assertEqual([], n.store.pool())
        height = n.store.height()
        popped = n.rpc("testnode_pop_blocks", {"count": pops}, ".result")
        self.assertEqual({"status": "OK", "popped": pops, "height": height - pops, "untrusted": False}, popped)
        self.assertEqual(height - pops, n.store.height())
        self.assertEqual([good2], n.store.pool())
        self.assertEqual([good2], n.pool_hashes())
        # Asking for more than the chain holds pops down to the genesis block and says so.
        too_many = n.rpc("testnode_pop_blocks", {"count": 1000}, ".result | {status, popped, height}")
        self.assertEqual({"status": "Failed", "popped": height - pops - 1, "height": 1}, too_many)
        n.mine_blocks(5, payer)

        # Stopped and started over the same store: same height, top and pool.
        before = (n.store.height(), n.store.top(), n.store.pool())
        self.stop(n)
        n = self.start(keep=True)
        info = n.json("/get_info", {}, "{height, top_block_hash}")
        self.assertEqual((before[0], before[1]), (info["height"], info["top_block_hash"]))
        self.assertEqual(before, (n.store.height(), n.store.top(), n.store.pool()))
        self.assertEqual(before[2], n.pool_hashes())

        # Flushing empties the pool whatever the relay state.
        self.assertEqual("OK", n.rpc("testnode_flush_pool", {"txids": before[2]}, ".result.status"))
        self.assertEqual([], n.store.pool())

    def test_a_new_start_without_keep_begins_a_new_chain(self):
        n = self.start()
        n.mine_blocks(3, address_of(PAYER_SEED))
        self.assertEqual(4, n.store.height())
        self.stop(n)
        n = self.start()
        self.assertEqual(1, n.json("/get_info", {}, ".height"))
        self.assertEqual(1, n.store.height())


class command_line(case):
    def test_refused_option_values(self):
        for args, rc, text in ((["--hard-forks", "1:5"], 2, "--hard-forks takes"),
                               (["--hard-forks", "1:0,16:0"], 2, "--hard-forks takes"),
                               (["--hard-forks", "1:0,x"], 2, "--hard-forks takes"),
                               (["--hard-forks", "1:0", "--regtest"], 2, "exclude each other"),
                               (["--rpc-port", "70000"], 2, "--rpc-port takes"),
                               # A minus would wrap to 2^128 - 1, a difficulty no block meets.
                               (["--fixed-difficulty", "-1"], 2,
                                "the argument ('-1') for option '--fixed-difficulty' is invalid"),
                               (["--fixed-difficulty", "340282366920938463463374607431768211456"], 2,
                                "for option '--fixed-difficulty' is invalid"),
                               (["--fixed-difficulty", "ten"], 2, "for option '--fixed-difficulty' is invalid"),
                               (["--rpc-max-connections", "-1"], 2,
                                "the argument ('-1') for option '--rpc-max-connections' is invalid"),
                               (["--login", "nocolon"], 2, "--login takes"),
                               (["--tls-cert", "c.pem"], 2, "go together"),
                               (["--regtest", "--testnet"], 1, "did not start"),
                               # Values that spell the parser's placeholders: its own text of
                               # these never ends, so the node would not either.
                               (["--fixed-difficulty", "%value%"], 2,
                                "the argument ('%value%') for option '--fixed-difficulty' is invalid"),
                               (["--%canonical_option%"], 2, "unrecognised option '--%canonical_option%'")):
            with self.subTest(args=args):
                out = subprocess.run([NODE, "--data-dir", self.dir] + args, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, timeout=600)
                self.assertEqual(rc, out.returncode, out.stderr)
                self.assertEqual(b"", out.stdout, "no port line")
                self.assertIn(text, out.stderr.decode())

    def test_a_refusal_reads_as_the_wallet_s(self):
        """The node words a refusal of the option parser as the wallet does, through the same
        text function: an option neither knows, spelling a placeholder."""
        args = ["--%canonical_option%"]
        node = subprocess.run([NODE, "--data-dir", self.dir] + args, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=600)
        wallet = subprocess.run([WALLET, "--log-file=" + os.path.join(self.dir, "w.log")] + args,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=600)
        node_lines = [line[len("tavrel-testnode: "):] for line in node.stderr.decode().splitlines()
                      if line.startswith("tavrel-testnode: ")]
        wallet_lines = [line[len("Failed to parse arguments: "):] for line in wallet.stderr.decode().splitlines()
                        if line.startswith("Failed to parse arguments: ")]
        self.assertEqual(len(wallet_lines), 1, wallet.stderr)
        self.assertEqual(node_lines, wallet_lines, node.stderr)
        self.assertEqual(2, node.returncode)


class miner_paths(case):
    def test_the_real_miner_starts_and_stops(self):
        n = self.start()
        payer = address_of(PAYER_SEED)
        self.assertEqual({"status": "OK", "active": False},
                         n.json("/mining_status", {}, "{status, active}"))
        self.assertEqual("Failed, wrong address", n.json("/start_mining", {"miner_address": "nonsense",
                                                                            "threads_count": 1}, ".status"))
        self.assertEqual("OK", n.json("/start_mining", {"miner_address": payer, "threads_count": 1}, ".status"))
        status = n.json("/mining_status", {}, "{active, address, threads_count}")
        self.assertEqual({"active": True, "address": payer, "threads_count": 1}, status)
        deadline = time.time() + 300
        while n.store.height() < 3 and time.time() < deadline:
            time.sleep(0.5)
        self.assertEqual("OK", n.json("/stop_mining", {}, ".status"))
        self.assertGreaterEqual(n.store.height(), 3)
        self.assertFalse(n.json("/mining_status", {}, ".active"))
        self.assertEqual(n.store.height(), n.json("/get_info", {}, ".height"))


class stopping(case):
    def test_a_node_stuck_in_its_idle_step_still_exits_on_signals(self):
        # The idle step blocks for good, as behind a lock nobody releases: the first
        # SIGTERM cannot be served, a later one ends the process.
        env = dict(os.environ, TAVREL_TESTNODE_STALL_IDLE="1")
        log = os.path.join(self.dir, "stuck.log")
        n = node_process.node(NODE, self.dir, log_path=log, env=env)
        try:
            while n.proc.poll() is None:
                n.proc.send_signal(signal.SIGTERM)
                try:
                    n.proc.wait(timeout=0.5)
                except subprocess.TimeoutExpired:
                    pass
        finally:
            n.proc.stdout.close()
            n.err.close()
        self.assertEqual(1, n.proc.returncode)
        with open(log, "rb") as f:
            self.assertIn(b"the core did not stop; exiting without an orderly stop", f.read())


class login_and_tls(case):
    def test_digest_login(self):
        n = self.start(["--login", "alice:right-pass"])
        status = run(["curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "--digest", "-u", "alice:wrong-pass",
                      "--data-binary", "{}", n.url + "/get_info"]).decode()
        self.assertEqual("401", status)
        reply = jq(".height", n.curl("/get_info", b"{}", ["--digest", "-u", "alice:right-pass"]))
        self.assertEqual(n.store.height(), reply)
        # The password does not stay in the process list.
        with open("/proc/%d/cmdline" % n.proc.pid, "rb") as f:
            self.assertNotIn(b"right-pass", f.read())

    def test_clients_logging_in_at_once_are_all_let_in(self):
        """Eight connections are each challenged before any answers: every answer to its own
        connection's challenge is let in, and so is the next request on it. The digests are
        worked out here by the textbook MD5 formula with qop "auth"."""
        user, password = "alice", "right-pass"
        n = self.start(["--login", "%s:%s" % (user, password)])
        path, body = "/get_info", b"{}"

        def md5(*parts):
            return hashlib.md5(":".join(parts).encode()).hexdigest()

        connections = [http.client.HTTPConnection("127.0.0.1", n.port, timeout=120) for _ in range(8)]
        try:
            challenges = []
            for c in connections:
                c.request("POST", path, body)
                reply = c.getresponse()
                reply.read()
                self.assertEqual(401, reply.status)
                offers = [dict((k, v1 or v2) for k, v1, v2 in re.findall(r'(\w+)=(?:"([^"]*)"|([^,\s]*))', text))
                          for text in reply.msg.get_all("WWW-Authenticate")]
                challenges.append(next(o for o in offers if o["algorithm"] == "MD5"))
            for i, (c, offer) in enumerate(zip(connections, challenges)):
                for count in (1, 2):
                    cnonce = "%08x%08x" % (i, count)
                    nc = "%08x" % count
                    response = md5(md5(user, offer["realm"], password), offer["nonce"], nc, cnonce, "auth",
                                   md5("POST", path))
                    field = ('Digest username="%s", realm="%s", nonce="%s", uri="%s", algorithm=MD5, '
                             'response="%s", qop=auth, nc=%s, cnonce="%s"'
                             % (user, offer["realm"], offer["nonce"], path, response, nc, cnonce))
                    c.request("POST", path, body, {"Authorization": field})
                    reply = c.getresponse()
                    text = reply.read()
                    height = json.loads(text).get("height") if reply.status == 200 else None
                    self.assertEqual((200, n.store.height()), (reply.status, height),
                                     "client %d, request %d" % (i + 1, count))
        finally:
            for c in connections:
                c.close()

    def test_pinned_tls(self):
        key = os.path.join(self.dir, "key.pem")
        cert = os.path.join(self.dir, "cert.pem")
        run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1"])
        pin = run(["sh", "-c", "openssl x509 -in '%s' -pubkey -noout | openssl pkey -pubin -outform der | "
                               "openssl dgst -sha256 -binary | base64" % cert]).decode().strip()
        n = self.start(["--tls-cert", cert, "--tls-key", key])
        url = "https://127.0.0.1:%d/get_info" % n.port
        reply = run(["curl", "-sS", "-k", "--pinnedpubkey", "sha256//" + pin, "--data-binary", "{}", url])
        self.assertEqual(n.store.top(), jq(".top_block_hash", reply))
        wrong = subprocess.run(["curl", "-sS", "-k", "--pinnedpubkey", "sha256//" + "A" * 43 + "=",
                                "--data-binary", "{}", url], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertNotEqual(0, wrong.returncode)


class wallet_smoke(case):
    PASSWORD = "smoke-pass-1"
    PROMPT = console.PROMPT

    def test_status_and_height_before_and_after_mining(self):
        n = self.start()
        env = dict(os.environ, TERM="xterm", HOME=self.dir, TZ="UTC")
        env.pop("PELLAR_LOGS", None)
        path = os.path.join(self.dir, "w")
        log = os.path.join(self.dir, "wallet.log")

        def spawn(args):
            return console.console(WALLET, args, env=env, cwd=self.dir, log=log, echo=False)

        def command(child, line):
            child.sendline(line)
            child.expect(self.PROMPT)
            return re.sub(r"\x1b\[[0-9;]*m", "", child.before).replace("\r\n", "\n")

        child = spawn(["--generate-new-wallet=" + path, "--offline"])
        child.expect_exact(console.NEW_PASSWORD)
        child.sendline(self.PASSWORD)
        child.expect_exact(console.CONFIRM_PASSWORD)
        child.sendline(self.PASSWORD)
        child.expect_exact(console.LANGUAGE)
        child.sendline("1")
        child.expect_exact(console.BACKGROUND_MINING)
        child.sendline("n")
        child.expect(self.PROMPT)
        child.exit(600)

        child = spawn(["--wallet-file=" + path, "--daemon-address=127.0.0.1:%d" % n.port, "--trusted-daemon",
                       "--daemon-ssl=disabled"])
        child.expect_exact(console.WALLET_PASSWORD)
        child.sendline(self.PASSWORD)
        child.expect(self.PROMPT)
        out = command(child, "status")
        self.assertRegex(out, r"Refreshed \d+/%d, \w+, daemon RPC v3\.16, no SSL" % n.store.height())
        self.assertIn("\n%d\n" % n.store.height(), "\n" + command(child, "bc_height"))
        n.mine_blocks(5, address_of(PAYER_SEED))
        height = n.store.height()
        self.assertEqual(6, height)
        # The wallet keeps the daemon's height for 30 seconds before asking again; waited
        # for up to ten times that.
        deadline = time.time() + 300
        out = command(child, "bc_height")
        while "\n%d\n" % height not in "\n" + out and time.time() < deadline:
            self.assertIn("\n1\n", "\n" + out, "the old height until the cache expires")
            time.sleep(1)
            out = command(child, "bc_height")
        self.assertIn("\n%d\n" % height, "\n" + out)
        self.assertRegex(command(child, "status"), r"Refreshed \d+/%d, " % height)
        child.exit(600)


if __name__ == "__main__":
    NODE, SPEND_MAKER, WALLET = (os.path.abspath(a) for a in sys.argv[1:4])
    REGTEST = "--regtest" in sys.argv[4:]
    # On the regression-test schedule the chain cases and the wallet; login, TLS and the
    # miner do not depend on the schedule.
    names = [a for a in sys.argv[4:] if a != "--regtest"]
    if REGTEST and not names:
        names = ["chain_and_pool", "wallet_smoke"]
    if not names:
        names = [n for n, v in list(globals().items()) if isinstance(v, type) and issubclass(v, case) and v is not case]
    # The wallet case waits half a minute for the wallet's height cache to expire: it runs
    # in a second process beside the other cases (each has its own folder and port), so
    # that the wait overlaps their work. Its report follows theirs.
    beside = None
    if "wallet_smoke" in names and len(names) > 1:
        names.remove("wallet_smoke")
        beside_out = tempfile.TemporaryFile()
        beside = subprocess.Popen([sys.executable, os.path.abspath(__file__), NODE, SPEND_MAKER, WALLET] +
                                  (["--regtest"] if REGTEST else []) + ["wallet_smoke"],
                                  stdout=beside_out, stderr=subprocess.STDOUT)
    ok = unittest.main(argv=[sys.argv[0], "-v"] + names, exit=False).result.wasSuccessful()
    if beside:
        try:
            beside.wait(timeout=1200)
        except subprocess.TimeoutExpired:
            beside.kill()
            beside.wait()
        beside_out.seek(0)
        sys.stderr.write(beside_out.read().decode(errors="replace"))
        sys.stderr.flush()
        beside_out.close()
        ok = ok and beside.returncode == 0
    sys.exit(0 if ok else 1)
