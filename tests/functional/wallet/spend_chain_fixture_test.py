#!/usr/bin/python3
"""The spendable chain's fixture step on short chains: killed with SIGKILL while it writes,
it leaves no marker, and the next run builds the chain again from nothing; a complete
folder is left as it is; two builds give the same blocks and the same signed spends.

  spend_chain_fixture_test.py MAKER
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import chain_store_reader  # noqa: E402

MAKER = None
SHORT = 1100


def build(folder, blocks):
    subprocess.run([MAKER, folder, str(blocks)], check=True, timeout=3600)


def block_ids(folder):
    with chain_store_reader.chain_store(os.path.join(folder, "fake", "lmdb")) as s:
        return s.block_ids()


class fixture_step_case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="spend-chain-fixture-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_a_killed_build_leaves_no_marker_and_is_built_again(self):
        folder = os.path.join(self.dir, "killed")
        store = os.path.join(folder, "fake", "lmdb", "data.mdb")
        proc = subprocess.Popen([MAKER, folder, "5000"])
        # Kill it once the store has taken its first batches of blocks.
        deadline = time.monotonic() + 3600
        while (not os.path.exists(store) or os.path.getsize(store) < 1 << 20) and proc.poll() is None:
            self.assertLess(time.monotonic(), deadline, "the store never grew")
            time.sleep(0.05)
        proc.send_signal(signal.SIGKILL)
        self.assertEqual(-signal.SIGKILL, proc.wait(), "the build ended before it could be killed")
        self.assertFalse(os.path.exists(os.path.join(folder, "complete")))
        build(folder, SHORT)
        self.assertTrue(os.path.exists(os.path.join(folder, "complete")))
        with open(os.path.join(folder, "chain.json")) as f:
            self.assertEqual(SHORT, json.load(f)["height"])
        self.assertEqual(SHORT, len(block_ids(folder)))

    def test_a_complete_folder_is_kept_and_builds_agree(self):
        first, second = os.path.join(self.dir, "first"), os.path.join(self.dir, "second")
        build(first, SHORT)
        build(second, SHORT)
        with open(os.path.join(first, "chain.json")) as a, open(os.path.join(second, "chain.json")) as b:
            self.assertEqual(json.load(a), json.load(b))
        self.assertEqual(block_ids(first), block_ids(second))
        store = os.path.join(first, "fake", "lmdb", "data.mdb")
        before = os.stat(store).st_mtime_ns
        build(first, SHORT)
        self.assertEqual(before, os.stat(store).st_mtime_ns)
        # A marker for another length is no marker for this one.
        build(first, SHORT + 5)
        self.assertEqual(SHORT + 5, len(block_ids(first)))
        self.assertEqual(block_ids(second), block_ids(first)[:SHORT])


def main():
    global MAKER
    MAKER = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)


if __name__ == "__main__":
    main()
