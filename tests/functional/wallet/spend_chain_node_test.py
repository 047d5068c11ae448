#!/usr/bin/python3
"""The test node started on a copy of the spendable test chain answers that chain: its
height and top, and the distribution of amount-0 outputs (asked with "to_height") as the
store read with python3-lmdb counts it; blocks mined on top go to the copy only.

  spend_chain_node_test.py NODE FIXTURE_FOLDER
"""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import chain_store_reader  # noqa: E402
import spend_chain_node  # noqa: E402

NODE = FIXTURE = None
MIN_RINGCT_OUTPUTS = 10000


class spend_chain_node_case(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="spend-chain-node-")
        cls.facts = spend_chain_node.description(FIXTURE)
        cls.node = spend_chain_node.spend_chain_node(NODE, FIXTURE, os.path.join(cls.dir, "node"))

    @classmethod
    def tearDownClass(cls):
        cls.node.stop()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_1_height_and_top(self):
        info = self.node.rpc("get_info", {})["result"]
        self.assertEqual(self.facts["height"], info["height"])
        self.assertEqual(self.facts["top_hash"], info["top_block_hash"])
        self.assertEqual("fakechain", info["nettype"])
        with chain_store_reader.chain_store(os.path.join(FIXTURE, "fake", "lmdb")) as s:
            ids = s.block_ids()
        self.assertEqual(self.facts["height"], len(ids))
        self.assertEqual(self.facts["top_hash"], ids[-1].hex())

    def test_2_distribution_to_height(self):
        height = self.facts["height"]
        with chain_store_reader.chain_store(os.path.join(FIXTURE, "fake", "lmdb")) as s:
            per_height = s.ringct_counts_by_height()
            total = len(s.ringct_outputs())
        self.assertGreater(total, MIN_RINGCT_OUTPUTS)
        self.assertEqual(self.facts["ringct_outputs"], total)
        expected, running = [], 0
        for h in range(height):
            running += per_height.get(h, 0)
            expected.append(running)
        # A table of windows: the whole chain, its first blocks, a middle stretch around the
        # signed spends, the last block alone.
        for first, last in ((0, height - 1), (0, 10), (990, 1010), (height - 1, height - 1)):
            with self.subTest(first=first, last=last):
                answer = self.node.rpc("get_output_distribution",
                                       {"amounts": [0], "from_height": first, "to_height": last,
                                        "cumulative": True, "binary": False})["result"]
                self.assertEqual("OK", answer["status"])
                d = answer["distributions"][0]
                self.assertEqual(0, d["amount"])
                self.assertEqual(first, d["start_height"])
                self.assertEqual(expected[first:last + 1], d["distribution"])
                plain = self.node.rpc("get_output_distribution",
                                      {"amounts": [0], "from_height": first, "to_height": last,
                                       "cumulative": False, "binary": False})["result"]["distributions"][0]
                self.assertEqual([per_height.get(h, 0) for h in range(first, last + 1)], plain["distribution"])

    def test_3_mined_blocks_go_to_the_copy(self):
        before = self.node.height()
        mined = self.node.mine_blocks(2, self.facts["miner_address"])
        self.assertEqual(2, len(mined["blocks"]))
        self.assertEqual(before + 2, mined["height"])
        self.assertEqual(before + 2, self.node.height())
        with chain_store_reader.chain_store(os.path.join(FIXTURE, "fake", "lmdb")) as s:
            self.assertEqual(self.facts["height"], s.height())


def main():
    global NODE, FIXTURE
    NODE, FIXTURE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)


if __name__ == "__main__":
    main()
