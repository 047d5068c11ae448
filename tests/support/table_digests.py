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
# Read into one reused buffer and hash through views: fresh chunks and slices copied the
# text twice over, a third of a second of CPU per 160 MB of dump.
source = sys.stdin.buffer.raw
buf = bytearray(1 << 22)
view = memoryview(buf)
pending = bytearray()  # text of the open table not hashed yet (may hold a partial marker)
digest = None          # hash of the open table's text so far
start = b""            # the open table's first bytes (its name, or the error text)
while True:
    n = source.readinto(buf)
    chunk = n != 0
    pending += view[:n]
    while True:
        if digest is None:
            # A table's name is in its first lines: wait for them unless the text ends.
            if not pending or (len(pending) < 400 and chunk):
                break
            digest = hashlib.sha256()
            start = bytes(pending[:400])
        at = pending.find(END)
        if at < 0:
            break
        with memoryview(pending) as v:
            digest.update(v[:at + len(END)])
        name = re.search(rb"^database=(.*)$", start, re.M)
        print("%s %s DATA=END" % (name.group(1).decode() if name else "-", digest.hexdigest()))
        del pending[:at + len(END)]
        digest = None
    if not chunk:
        break
    # Keep what could be the start of a marker; hash the rest now.
    keep = len(END) - 1
    if digest is not None and len(pending) > keep:
        with memoryview(pending) as v:
            digest.update(v[:-keep])
        del pending[:-keep]
if digest is not None:
    print("? incomplete %r" % start[:200])
