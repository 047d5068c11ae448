#!/usr/bin/python3
"""The chain suites' side channel to the test node: mining and popping by its JSON-RPC
test methods, and the main chain's block ids read from its LMDB store by a second process.

  chain_node_client.py mine URL COUNT ADDRESS [PREV_BLOCK]   new ids, one a line
  chain_node_client.py pop URL COUNT
  chain_node_client.py ids LMDB_DIR                          ids by height, one a line
"""
import os
import struct
import sys
import urllib.parse

import lmdb

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "functional"))
from framework import rpc as node_rpc  # noqa: E402


def rpc(url, method, params):
    """The result of method at the node of url (http://HOST:PORT); a refusal ends the run."""
    where = urllib.parse.urlsplit(url)
    try:
        return node_rpc.client(where.port, host=where.hostname, timeout=600).result(method, params)
    except node_rpc.refused as e:
        raise SystemExit(str(e))


def store_ids(folder):
    env = lmdb.open(folder, readonly=True, lock=True, max_dbs=64, subdir=True)
    try:
        with env.begin() as txn:
            db = env.open_db(b"block_info", txn=txn, create=False, dupsort=True)
            by_height = {}
            for _, v in txn.cursor(db=db).iternext(keys=True, values=True):
                v = bytes(v)
                by_height[struct.unpack_from("<Q", v, 0)[0]] = v[48:80].hex()
            return [by_height[h] for h in range(len(by_height))]
    finally:
        env.close()


def main(argv):
    if argv[1] == "mine":
        params = {"count": int(argv[3]), "address": argv[4]}
        if len(argv) > 5:
            params["prev_block"] = argv[5]
        for h in rpc(argv[2], "testnode_mine_blocks", params)["blocks"]:
            print(h)
    elif argv[1] == "pop":
        rpc(argv[2], "testnode_pop_blocks", {"count": int(argv[3])})
    elif argv[1] == "ids":
        for h in store_ids(argv[2]):
            print(h)
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
