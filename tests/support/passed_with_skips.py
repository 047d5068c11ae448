#!/usr/bin/python3
"""Lists the ctest entries of a run in which a case skipped without the skip reaching ctest: a
skip must run in an entry of its own that ends through host_skip.py (exit code 77, mapped by
the entry's SKIP_RETURN_CODE), which names each skipped case with its reason; a plain pass with
a skipped case inside hides it. Reads ctest's own record of the run, which writes "Test Passed."
for a pass and a mapped skip alike; exits 1 when it finds any.

usage: passed_with_skips.py [Testing/Temporary/LastTest.log]
"""
import re
import sys

# One entry's block: its name, its output and ctest's verdict.
ENTRY = re.compile(r"^\d+/\d+ Test: (\S+)\n.*?^Output:\n-+\n(.*?)^<end of output>\n.*?^Test (Passed|Failed|Not Run)",
                   re.M | re.S)
# What a skipped case leaves: GoogleTest's result line, unittest's summary.
GTEST_SKIPPED = re.compile(r"^\[  SKIPPED \] (\S+\.\S+)", re.M)
UNITTEST_SKIPPED = re.compile(r"^OK \(.*\bskipped=(\d+)", re.M)
# What host_skip.verdict writes for each case it reports skipped.
REPORTED = re.compile(r"^skipped (\S+): ", re.M)


def unreported_skips(output):
    """The skipped cases of one entry's output that no skip verdict reported."""
    reported = REPORTED.findall(output)
    missing = []
    for case in GTEST_SKIPPED.findall(output):
        if case not in reported and case not in missing:
            missing.append(case)
    for count in UNITTEST_SKIPPED.findall(output):
        if int(count) > len(reported):
            missing.append("%s unittest case(s)" % (int(count) - len(reported)))
    return missing


def passed_with_skips(log):
    """[(entry, [skipped cases])] of the entries ctest took as passed or skipped."""
    found = []
    for name, output, verdict in ENTRY.findall(log):
        if verdict == "Passed":
            missing = unreported_skips(output)
            if missing:
                found.append((name, missing))
    return found


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "Testing/Temporary/LastTest.log"
    with open(path, errors="replace") as f:
        log = f.read()
    if not ENTRY.search(log):
        # A run of no entries (test_host_skip_unreported holds the reading of a real one).
        print("%s holds no entry's output" % path, file=sys.stderr)
        return 0
    found = passed_with_skips(log)
    for name, missing in found:
        print("%s passed with skipped cases: %s" % (name, ", ".join(missing)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
