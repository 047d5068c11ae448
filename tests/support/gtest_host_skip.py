#!/usr/bin/python3
"""Runs a GoogleTest program and gives ctest its verdict with skips told apart: a run in which
a case called GTEST_SKIP (its host lacks what the case needs) and none failed exits with the
skip code (host_skip.py), which a plain GoogleTest run would report as a pass.

usage: gtest_host_skip.py <program> [arguments...]
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host_skip  # noqa: E402


def skip_reason(output, case):
    """The text GTEST_SKIP gave in the case's part of the output (the report has none)."""
    start = output.find("[ RUN      ] %s\n" % case)
    end = output.find("[  SKIPPED ] %s " % case, start)
    if start < 0 or end < 0:
        return ""
    part = output[start:end].split("\n")
    for n, line in enumerate(part):
        if line.endswith(": Skipped"):
            return " ".join(l.strip() for l in part[n + 1:] if l.strip())
    return ""


def skipped_cases(report, output):
    """[(case, reason)] of the cases the report marks skipped."""
    found = []
    for suite in report.get("testsuites", []):
        for case in suite.get("testsuite", []):
            if case.get("result") == "SKIPPED":
                name = "%s.%s" % (suite.get("name"), case.get("name"))
                found.append((name, skip_reason(output, name) or "no reason given"))
    return found


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory(prefix="gtest-verdict-") as folder:
        path = os.path.join(folder, "report.json")
        # Its output passed on line by line as it comes, and kept for the skip reasons.
        kept = []
        with subprocess.Popen(sys.argv[1:] + ["--gtest_output=json:" + path], stdout=subprocess.PIPE) as child:
            for line in child.stdout:
                sys.stdout.buffer.write(line)
                sys.stdout.flush()
                kept.append(line)
        code = child.returncode
        output = b"".join(kept).decode(errors="replace")
        if code != 0:
            sys.exit(code if code > 0 else 1)
        try:
            with open(path) as f:
                report = json.load(f)
        except (OSError, ValueError) as e:
            print("no readable report from %s: %s" % (sys.argv[1], e), file=sys.stderr)
            sys.exit(1)
    ran = sum(1 for s in report.get("testsuites", []) for c in s.get("testsuite", []) if c.get("status") == "RUN")
    failed = report.get("failures", 0) + report.get("errors", 0)
    sys.exit(host_skip.verdict(failed, ran, skipped_cases(report, output)))


if __name__ == "__main__":
    main()
