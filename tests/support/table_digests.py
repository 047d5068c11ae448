#!/usr/bin/python3
"""Reads mdb_dump text (of -a, -s or several) on standard input and prints, per table, a
line "<name> <sha256 of its text> DATA=END"; text that does not end a table (an error
message, a cut dump) gives "? incomplete <its first bytes>". Lets a suite compare the
dumps of a long chain without holding hundreds of megabytes of text.
"""
import hashlib
import re
import sys

END = b"DATA=END\n"
source = sys.stdin.buffer
pending = b""        # text of the open table not hashed yet (may hold a partial marker)
digest = None        # hash of the open table's text so far
start = b""          # the open table's first bytes (its name, or the error text)
while True:
    chunk = source.read(1 << 20)
    pending += chunk
    while True:
        if digest is None:
            # A table's name is in its first lines: wait for them unless the text ends.
            if not pending or (len(pending) < 400 and chunk):
                break
            digest = hashlib.sha256()
            start = pending[:400]
        at = pending.find(END)
        if at < 0:
            break
        digest.update(pending[:at + len(END)])
        name = re.search(rb"^database=(.*)$", start, re.M)
        print("%s %s DATA=END" % (name.group(1).decode() if name else "-", digest.hexdigest()))
        pending = pending[at + len(END):]
        digest = None
    if not chunk:
        break
    # Keep what could be the start of a marker; hash the rest now.
    keep = len(END) - 1
    if digest is not None and len(pending) > keep:
        digest.update(pending[:-keep])
        pending = pending[-keep:]
if digest is not None:
    print("? incomplete %r" % start[:200])
