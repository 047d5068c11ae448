#!/usr/bin/python3
"""Many test-only control calls to the Bitmessage stand-in from one process, so a suite
does not start Python once per call.

Each line on standard input is a JSON array [url, login, method, args-json]; each answer
is one line: "ok <result JSON>" or "error <message JSON>"."""

import contextlib
import io
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "bitmessage_standin"))
import bitmessage_standin  # noqa: E402


def main():
    for line in sys.stdin:
        if not line.strip():
            continue
        try:
            url, login, method, args = json.loads(line)
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                bitmessage_standin.control(url, login, method, json.dumps(args))
            answer = "ok " + out.getvalue().strip()
        except Exception as e:  # the caller reports it as a failed call
            answer = "error " + json.dumps("%s: %s" % (type(e).__name__, e))
        sys.stdout.write(answer + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
