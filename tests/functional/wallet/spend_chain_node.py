"""The test node on a copy of the spendable test chain: the fixture's store is copied into
the test's own folder, the node started there with --keep-fakechain on a free loopback
port, and further blocks mined to a given address."""
import json
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from framework import node as node_process  # noqa: E402

MARKER = "complete"
DESCRIPTION = "chain.json"


def description(fixture):
    """What the fixture step wrote about its chain (height, addresses, signed spends)."""
    if not os.path.isfile(os.path.join(fixture, MARKER)):
        raise RuntimeError("the spendable chain at %s is not complete; run its fixture step" % fixture)
    with open(os.path.join(fixture, DESCRIPTION)) as f:
        return json.load(f)


def copy_store(fixture, folder):
    """Copies the fixture's store to folder/fake/lmdb, the node's place for it."""
    description(fixture)
    os.makedirs(folder, exist_ok=True)
    shutil.copytree(os.path.join(fixture, "fake"), os.path.join(folder, "fake"))
    return os.path.join(folder, "fake", "lmdb")


class spend_chain_node(node_process.node):
    def __init__(self, binary, fixture, folder, *extra):
        self.store = copy_store(fixture, folder)
        super().__init__(binary, folder, "--keep-fakechain", *extra)
