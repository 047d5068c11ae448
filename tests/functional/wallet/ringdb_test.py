#!/usr/bin/python3
"""The ring database seen from outside: driver processes write, mdb_stat, mdb_dump, mdb_load
and the independent reader ringdb_files.py check what lands in the files.

  ringdb_test.py <ringdb_driver>

RINGDB_KILLS sets the number of SIGKILL rounds (default 100).
"""
import os
import random
import re
import secrets
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ringdb_files  # noqa: E402

DRIVER = None
# A genesis id in the form the wallet passes it: 64 lowercase hex digits.
CHAIN = ringdb_files.keccak256(b"test chain genesis").hex()
OTHER_CHAIN = ringdb_files.keccak256(b"other chain genesis").hex()
MDB_MAP_FULL = -30792


def image_of(n):
    """The driver's key image number n."""
    return n.to_bytes(8, "little") + b"\x5a" * 24


class Driver:
    def __init__(self, log_file=None):
        env = dict(os.environ)
        if log_file:
            env["RINGDB_DRIVER_LOG_FILE"] = log_file
            env["RINGDB_DRIVER_LOG"] = "wallet.ringdb:DEBUG"
        self.proc = subprocess.Popen([DRIVER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                     bufsize=1, env=env)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def cmd(self, line):
        self.send(line)
        answer = self.proc.stdout.readline()
        if not answer:
            raise AssertionError("driver ended at: " + line)
        return answer.rstrip("\n")

    def ok(self, line):
        answer = self.cmd(line)
        if answer != "ok" and not answer.startswith("ok "):
            raise AssertionError("%s -> %s" % (line, answer))
        return answer[3:]

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.wait(timeout=60)
        self.release()

    def release(self):
        for f in (self.proc.stdin, self.proc.stdout):
            if not f.closed:
                f.close()


class ForkedProcess:
    """The child of a forking driver, seen as the parts of a Popen the tests use; the
    forking driver reaps it."""

    def __init__(self, parent, pid, stdin, stdout):
        self.parent, self.pid, self.stdin, self.stdout = parent, pid, stdin, stdout
        self.returncode = None

    def poll(self):
        return self.returncode

    def send_signal(self, sig):
        if self.returncode is None:
            os.kill(self.pid, sig)

    def kill(self):
        self.send_signal(signal.SIGKILL)

    def wait(self, timeout=None):
        if self.returncode is None:
            how, number = self.parent.ok("reap %d" % self.pid).split()
            self.returncode = -int(number) if how == "signal" else int(number)
        return self.returncode


class ForkedDriver(Driver):
    """A driver forked from a running one: a process of its own without the cost of
    starting the program, which the sanitizers make far dearer than the work itself."""

    count = 0

    def __init__(self, parent, folder):
        ForkedDriver.count += 1
        base = os.path.join(folder, "fork%d" % ForkedDriver.count)
        os.mkfifo(base + ".in")
        os.mkfifo(base + ".out")
        pid = int(parent.ok("fork %s.in %s.out" % (base, base)))
        # The child opens its input first, then its output: the same order here.
        stdin = open(base + ".in", "w", buffering=1)
        stdout = open(base + ".out", "r")
        self.proc = ForkedProcess(parent, pid, stdin, stdout)


# One driver that opens nothing and forks the drivers of every case that logs nothing.
FORKING = None


def setUpModule():
    global FORKING
    FORKING = Driver()


def tearDownModule():
    FORKING.close()


def dump_all(directory):
    return subprocess.run(["mdb_dump", "-a", directory], check=True, capture_output=True, text=True).stdout


def map_size(directory):
    text = subprocess.run(["mdb_stat", "-e", directory], check=True, capture_output=True, text=True).stdout
    return int(re.search(r"Map size: (\d+)", text).group(1))


def dump_header(directory, table):
    text = subprocess.run(["mdb_dump", "-s", table, directory], check=True, capture_output=True, text=True).stdout
    return text[:text.index("HEADER=END")]


def load_one(directory, table, key, value):
    """One item put into a new table by mdb_load (a single item needs no ordering)."""
    os.makedirs(directory, exist_ok=True)
    text = "VERSION=3\nformat=bytevalue\ndatabase=%s\ntype=btree\nHEADER=END\n %s\n %s\nDATA=END\n" % (
        table, key.hex(), value.hex())
    subprocess.run(["mdb_load", "-s", table, directory], input=text, text=True, check=True)


def varint(v):
    out = bytearray()
    while v >= 0x80:
        out.append((v & 0x7F) | 0x80)
        v >>= 7
    out.append(v)
    return bytes(out)


class RingdbFiles(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tavrel-ringdb-")
        self.dir = os.path.join(self.tmp, "shared", "ringdb")
        self.drivers = []

    def tearDown(self):
        # Newest first: forked drivers are reaped by the driver they came from.
        for d in reversed(self.drivers):
            if d.proc.poll() is None:
                d.proc.kill()
            d.proc.wait()
            d.release()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def driver(self, directory=None, chain=CHAIN, key=None, log_file=None):
        # The log set-up is read at program start: a logging driver is started anew.
        d = Driver(log_file) if log_file else ForkedDriver(FORKING, self.tmp)
        self.drivers.append(d)
        d.ok("open %s %s" % (directory or self.dir, chain))
        if key:
            d.ok("key " + key.hex())
        return d

    def test_tables_named_after_the_chain(self):
        d = self.driver()
        self.assertEqual(sorted(ringdb_files.tables(self.dir)), sorted(["rings-" + CHAIN, "blackballs2-" + CHAIN]))
        header = dump_header(self.dir, "blackballs2-" + CHAIN)
        for flag in ("duplicates=1", "dupfixed=1", "integerkey=1"):
            self.assertIn(flag, header)
        header = dump_header(self.dir, "rings-" + CHAIN)
        self.assertNotIn("duplicates=1", header)
        umask = os.umask(0)
        os.umask(umask)
        self.assertEqual(0o664 & ~umask, os.stat(os.path.join(self.dir, "data.mdb")).st_mode & 0o777)
        d.close()

    def test_records_read_by_the_independent_reader(self):
        key, other = secrets.token_bytes(32), secrets.token_bytes(32)
        d = self.driver(key=key)
        ki1, ki2, ki3 = secrets.token_bytes(32), secrets.token_bytes(32), secrets.token_bytes(32)
        d.ok("set %s 0 30 10 20" % ki1.hex())
        d.ok("set %s 1 5 3 2" % ki2.hex())
        d.ok("set %s 0" % ki3.hex())
        self.assertEqual([10, 20, 30], ringdb_files.ring(self.dir, CHAIN, key, ki1))
        self.assertEqual([5, 8, 10], ringdb_files.ring(self.dir, CHAIN, key, ki2))
        self.assertEqual([], ringdb_files.ring(self.dir, CHAIN, key, ki3))
        self.assertIsNone(ringdb_files.ring(self.dir, CHAIN, other, ki1))
        items = dict(ringdb_files.mdb_dump(self.dir, "rings-" + CHAIN))
        self.assertEqual(3, len(items))
        value = items[ringdb_files.record_key(ki1, key)]
        self.assertEqual(8 + len(varint(ringdb_files.RING_MARKER)) + 3, len(value))
        self.assertEqual(value[:8], ringdb_files.iv_of(ki1, key, ringdb_files.RING_VALUE_TAG))
        # Overwriting keeps one record per key image.
        d.ok("set %s 0 7 9" % ki1.hex())
        self.assertEqual([7, 9], ringdb_files.ring(self.dir, CHAIN, key, ki1))
        self.assertEqual(3, len(ringdb_files.mdb_dump(self.dir, "rings-" + CHAIN)))
        d.ok("remove " + ki1.hex())
        self.assertIsNone(ringdb_files.ring(self.dir, CHAIN, key, ki1))
        self.assertEqual("none", d.ok("get " + ki1.hex()))
        d.close()

    def test_records_written_by_the_independent_writer(self):
        key = secrets.token_bytes(32)
        ki = secrets.token_bytes(32)
        cases = [
            # (what, value bytes, expected answer of get)
            ("current", ringdb_files.iv_of(ki, key, ringdb_files.RING_VALUE_TAG) + ringdb_files.chacha20(
                varint(ringdb_files.RING_MARKER) + varint(4) + varint(300) + varint(1),
                key, ringdb_files.iv_of(ki, key, ringdb_files.RING_VALUE_TAG)), "4 304 305"),
            ("older form", ringdb_files.iv_of(ki, key, 0) + ringdb_files.chacha20(
                varint(12) + varint(1) + varint(128), key, ringdb_files.iv_of(ki, key, 0)), "12 13 141"),
            ("marker only", ringdb_files.iv_of(ki, key, ringdb_files.RING_VALUE_TAG) + ringdb_files.chacha20(
                varint(ringdb_files.RING_MARKER), key, ringdb_files.iv_of(ki, key, ringdb_files.RING_VALUE_TAG)),
             ""),
        ]
        for n, (what, value, expected) in enumerate(cases):
            with self.subTest(what):
                directory = os.path.join(self.tmp, "loaded%d" % n)
                load_one(directory, "rings-" + CHAIN, ringdb_files.record_key(ki, key), value)
                d = self.driver(directory=directory, key=key)
                self.assertEqual(expected, d.ok("get " + ki.hex()))
                d.close()

    def test_marks_seen_by_every_wallet_of_the_chain(self):
        a = self.driver(key=secrets.token_bytes(32))
        b = self.driver(key=secrets.token_bytes(32))
        other = self.driver(chain=OTHER_CHAIN)
        a.ok("mark 0 5")
        a.ok("mark 0 7")
        a.ok("mark 0 7")
        a.ok("mark 3 1")
        other.ok("mark 9 9")
        self.assertEqual([(0, 5), (0, 7), (3, 1)], ringdb_files.marks(self.dir, CHAIN))
        self.assertEqual("spent", b.ok("query 0 7"))
        b.ok("unmark 0 5")
        self.assertEqual("unspent", a.ok("query 0 5"))
        self.assertEqual("spent", a.ok("query 0 7"))
        before = dump_all(self.dir)
        self.assertTrue(b.cmd("unmark 0 5").startswith("error Failed to query blackballs table: MDB_NOTFOUND"))
        self.assertEqual(before, dump_all(self.dir))
        b.ok("clear")
        self.assertEqual([], ringdb_files.marks(self.dir, CHAIN))
        self.assertEqual([(9, 9)], ringdb_files.marks(self.dir, OTHER_CHAIN))
        self.assertIn("integerkey=1", dump_header(self.dir, "blackballs2-" + CHAIN))

    def test_failed_seventh_put_changes_nothing(self):
        key = secrets.token_bytes(32)
        d = self.driver(key=key)
        d.ok("many 3 1 4 0")
        d.ok("marks 3 8")
        before = dump_all(self.dir)
        cases = [
            ("many 10 100 3 0", "error Failed to set ring for key image in LMDB table: MDB_MAP_FULL"),
            ("marks 10 5", "error Failed to query blackballs table: MDB_MAP_FULL"),
        ]
        for line, error in cases:
            with self.subTest(line):
                d.ok("failput 6 %d" % MDB_MAP_FULL)
                self.assertTrue(d.cmd(line).startswith(error))
                self.assertEqual(before, dump_all(self.dir))
        self.assertEqual("none", d.ok("get " + image_of(100).hex()))
        # The seam is spent: the same batch now lands whole.
        d.ok("many 10 100 3 0")
        self.assertEqual([100, 107, 114], ringdb_files.ring(self.dir, CHAIN, key, image_of(100)))
        self.assertEqual(13, len(ringdb_files.mdb_dump(self.dir, "rings-" + CHAIN)))

    def test_growth_refused_for_lack_of_space(self):
        log = os.path.join(self.tmp, "driver.log")
        d = self.driver(key=secrets.token_bytes(32), log_file=log)
        before = dump_all(self.dir)
        size = map_size(self.dir)
        d.ok("freespace %d" % (5 << 20))
        for line in ("set %s 0 1 2" % image_of(1).hex(), "mark 1 1", "get " + image_of(1).hex()):
            with self.subTest(line):
                self.assertEqual("error Failed to set env map size: No space left on device", d.cmd(line))
        self.assertEqual("error Failed to set env map size", d.cmd("remove " + image_of(1).hex()))
        self.assertEqual(before, dump_all(self.dir))
        self.assertEqual(size, map_size(self.dir))
        d.ok("freespace real")
        d.ok("set %s 0 1 2" % image_of(1).hex())
        self.assertEqual(size + (100 << 20), map_size(self.dir))
        d.close()
        with open(log, encoding="utf-8", errors="replace") as f:
            text = f.read()
        self.assertIn("!! WARNING: Insufficient free space to extend database !!: 5 MB available", text)

    def test_two_processes_grow_the_map_in_turn(self):
        key = secrets.token_bytes(32)
        a = self.driver(key=key)
        b = self.driver(key=key)
        # 64 bytes per member ask for more than the 100 MiB minimum, more at every turn;
        # 7-byte offsets soon put the data past the map that the other process last saw.
        step = 1 << 42
        members = [1_700_000, 2_000_000, 2_300_000, 2_600_000]
        sizes = [map_size(self.dir)]
        for turn, m in enumerate(members):
            (a if turn % 2 == 0 else b).ok("big %s %d %d" % (image_of(turn).hex(), m, step))
            sizes.append(map_size(self.dir))
            # The recorded size only grows past what the committing process had mapped.
            self.assertGreater(sizes[-1], sizes[-2], sizes)
        for d in (a, b):
            for turn, m in enumerate(members):
                self.assertEqual("%d %d %d" % (m, step, m * step), d.ok("sum " + image_of(turn).hex()))
        ring = ringdb_files.ring(self.dir, CHAIN, key, image_of(0))
        self.assertEqual(members[0], len(ring))
        self.assertEqual([step, 2 * step], ring[:2])
        self.assertEqual(members[0] * step, ring[-1])

    def test_sigkill_mid_write_leaves_old_or_new_content(self):
        key = secrets.token_bytes(32)
        count = 20
        rounds = int(os.environ.get("RINGDB_KILLS", "100"))
        rng = random.Random(os.environ.get("RINGDB_SEED", secrets.randbits(32)))
        previous = 0
        # One reader for every round, which opens the files afresh after each kill and
        # closes them before the next writer starts.
        reader = ForkedDriver(FORKING, self.tmp)
        self.drivers.append(reader)
        reader.ok("key " + key.hex())
        for r in range(rounds):
            w = ForkedDriver(FORKING, self.tmp)
            self.drivers.append(w)
            w.ok("open %s %s" % (self.dir, CHAIN))
            w.ok("key " + key.hex())
            w.send("churn %d" % count)
            lines = []
            if rng.random() < 0.8:
                lines.append(w.proc.stdout.readline())  # mostly kill once writing is going on
            time.sleep(rng.random() * 0.03)
            w.proc.send_signal(signal.SIGKILL)
            lines += w.proc.stdout.read().splitlines()
            w.proc.wait()
            committed = [int(l.split()[1]) for l in lines if l.startswith("committed ")]
            last = committed[-1] if committed else 0

            reader.ok("open %s %s" % (self.dir, CHAIN))
            rings = [reader.ok("get " + image_of(i).hex()) for i in range(count)]
            reader.ok("close")
            if all(x == "none" for x in rings):
                self.assertEqual(0, previous + last, "round %d lost every ring" % r)
                continue
            generations = set()
            for i, text in enumerate(rings):
                values = [int(x) for x in text.split()]
                g = values[0]
                self.assertEqual([g, g + 1 + i, g + 1000 + i], values, "round %d image %d" % (r, i))
                generations.add(g)
            self.assertEqual(1, len(generations), "round %d: torn batch %s" % (r, generations))
            g = generations.pop()
            # Generations restart at 1 in every process: what landed is this round's last
            # reported commit or the one after it, else (nothing committed now) the old one.
            if last or g != previous:
                self.assertIn(g, (last, last + 1), "round %d" % r)
            previous = g
            # The independent reader finds the same.
            self.assertEqual([g, g + 1 + 3, g + 1000 + 3], ringdb_files.ring(self.dir, CHAIN, key, image_of(3)))


if __name__ == "__main__":
    DRIVER = sys.argv.pop(1)
    unittest.main(verbosity=2)
