#!/usr/bin/python3
"""Many test-only calls about the Bitmessage stand-in from one process, so a suite does
not start Python once per call.

Each line on standard input is a JSON array, either [url, login, method, args-json] (a
control call through xmlrpc.client) or ["check", what, record, arg or null] (a question
to bitmessage_record.py). Each answer is one line: "ok <hex of what the call printed>"
or "error <message JSON>"."""

import contextlib
import io
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "bitmessage_standin"))
import bitmessage_record  # noqa: E402
import bitmessage_standin  # noqa: E402


def answer(request):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        if request[0] == "check":
            _, what, record, arg = request
            sys.argv = ["bitmessage_record.py", what, record] + ([arg] if arg is not None else [])
            bitmessage_record.main()
        else:
            url, login, method, args = request
            bitmessage_standin.control(url, login, method, json.dumps(args))
    return out.getvalue()


def main():
    for line in sys.stdin:
        if not line.strip():
            continue
        try:
            reply = "ok " + answer(json.loads(line)).encode("utf-8", "surrogateescape").hex()
        except BaseException as e:  # the caller reports it as a failed call
            reply = "error " + json.dumps("%s: %s" % (type(e).__name__, e))
        sys.stdout.write(reply + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
