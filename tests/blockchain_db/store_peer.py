#!/usr/bin/python3
"""A second process on a chain store's environment, driven line by line on standard input;
each command answers one line on standard output.

  begin            start a read transaction; "blocks N mapsize M"
  again            count the blocks in that same transaction; "blocks N"
  end              end it; "ok"
  fresh            adopt the size another process recorded, read anew; "blocks N mapsize M"
  grow BYTES MAP   set the map to MAP bytes and write scratch data until BYTES are in use,
                   then record max_block_size 123456789 and delete the scratch table;
                   "grown mapsize M used U"
  fill SHARE       write scratch data until the used share of the map reaches SHARE and keep
                   it (a later add_block then fills the rest); "filled used U mapsize M"
  drop             delete the scratch table; "ok"
  quit"""
import struct
import sys

import lmdb

CHUNK = 8 << 20


def used(env):
    return env.info()["last_pgno"] * env.stat()["psize"]


def write_scratch(env, until):
    scratch = env.open_db(b"peer_scratch")
    n = 0
    with env.begin() as txn:
        n = txn.stat(scratch)["entries"]
    while used(env) < until:
        with env.begin(write=True) as txn:
            left = until - used(env)
            size = max(4096, min(CHUNK, left - 65536)) if left > 65536 else 4096
            txn.put(struct.pack(">Q", n), bytes(size), db=scratch, append=True)
            n += 1
    return scratch


def main(folder):
    env = lmdb.open(folder, max_dbs=64, map_size=1 << 30)
    blocks = env.open_db(b"blocks", create=False)
    txn = None
    for line in sys.stdin:
        cmd = line.split()
        if not cmd:
            continue
        if cmd[0] == "begin":
            txn = env.begin()
            print("blocks %d mapsize %d" % (txn.stat(blocks)["entries"], env.info()["map_size"]))
        elif cmd[0] == "again":
            print("blocks %d" % txn.stat(blocks)["entries"])
        elif cmd[0] == "end":
            txn.abort()
            txn = None
            print("ok")
        elif cmd[0] == "fresh":
            env.set_mapsize(0)
            with env.begin() as t:
                print("blocks %d mapsize %d" % (t.stat(blocks)["entries"], env.info()["map_size"]))
        elif cmd[0] == "grow":
            env.set_mapsize(int(cmd[2]))
            scratch = write_scratch(env, int(cmd[1]))
            props = env.open_db(b"properties", create=False)
            with env.begin(write=True) as t:
                t.put(b"max_block_size\0", struct.pack("<Q", 123456789), db=props)
                t.drop(scratch, delete=True)
            print("grown mapsize %d used %d" % (env.info()["map_size"], used(env)))
        elif cmd[0] == "fill":
            env.set_mapsize(0)
            write_scratch(env, int(float(cmd[1]) * env.info()["map_size"]))
            print("filled used %d mapsize %d" % (used(env), env.info()["map_size"]))
        elif cmd[0] == "drop":
            env.set_mapsize(0)
            scratch = env.open_db(b"peer_scratch")
            with env.begin(write=True) as t:
                t.drop(scratch, delete=True)
            print("ok")
        elif cmd[0] == "quit":
            break
        sys.stdout.flush()
    env.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
