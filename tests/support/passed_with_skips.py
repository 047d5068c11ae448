#!/usr/bin/python3
"""Lists the ctest entries of a run in which a case skipped without the skip reaching ctest: a
skip must run in an entry of its own that ends through host_skip.py (exit code 77, mapped by
the entry's SKIP_RETURN_CODE), which names each skipped case with its reason; a plain pass with
a skipped case inside hides it. It lists too the entries ctest took as skipped whose output names
no skipped case with a reason ("skipped <case>: <reason>"): the code alone may come from any
cause, a crash or a tool's own exit code among them. Exits 1 when it finds any.

It reads the run's own records, which scripts/test has ctest write:
  --output-log FILE               ctest's console lines, whose summary says how many entries ran;
  --output-junit FILE             each entry's verdict and whole output, with
  --test-output-size-passed 0     so that a passed entry's output is kept whole.
Testing/Temporary/LastTest.log is not read: any other ctest call in the folder (a listing,
"ctest -N") rewrites it to its bare header, even while a run writes it.

It also exits 1 when it cannot vouch for the run: a record is missing or unreadable, the log
has no summary (ctest did not end), the JUnit file holds another number of entries than the
summary counts, or no entry ran at all (a run that tested nothing did not pass).

usage: passed_with_skips.py <ctest output log> <ctest JUnit file>
"""
import re
import sys
import xml.etree.ElementTree as ElementTree

# ctest's closing count; the last one is the run's own (an entry's output shown on failure
# comes before it, and may hold a summary of a ctest run inside).
SUMMARY = re.compile(r"^\d+% tests passed, \d+ tests? failed out of (\d+)$", re.M)
NONE_FOUND = re.compile(r"^No tests were found!!!$", re.M)
# What a skipped case leaves: GoogleTest's result line, unittest's summary.
GTEST_SKIPPED = re.compile(r"^\[  SKIPPED \] (\S+\.\S+)", re.M)
UNITTEST_SKIPPED = re.compile(r"^OK \(.*\bskipped=(\d+)", re.M)
# What host_skip.verdict writes for each case it reports skipped; a line without a reason
# reports nothing.
REPORTED = re.compile(r"^skipped (\S+): *\S", re.M)
# The causes of a skip as ctest gives them in its JUnit file (<skipped message=...>) when an entry
# ended as it said it would when skipped: its SKIP_RETURN_CODE, its SKIP_REGULAR_EXPRESSION.
# An entry ctest could not start is "notrun" too, but as a failure of the run.
SKIP_CAUSES = ("SKIP_RETURN_CODE", "SKIP_REGULAR_EXPRESSION")


class unsure(Exception):
    """The records do not show what the run did."""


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


def entries_ran(log_path):
    """The number of entries ctest's summary line counts."""
    try:
        with open(log_path, errors="replace") as f:
            log = f.read()
    except OSError as e:
        raise unsure("cannot read ctest's log %s: %s" % (log_path, e.strerror))
    counts = SUMMARY.findall(log)
    if counts:
        return int(counts[-1])
    if NONE_FOUND.search(log):
        return 0
    raise unsure("%s holds no summary line of ctest: the run did not end" % log_path)


def entries_recorded(junit_path):
    """[(entry, verdict, output)] of the JUnit file, verdict as ctest writes it (run, fail, notrun,
    disabled), but "skipped" for an entry that ended as its skip properties say."""
    try:
        root = ElementTree.parse(junit_path).getroot()
    except OSError as e:
        raise unsure("cannot read ctest's JUnit file %s: %s" % (junit_path, e.strerror))
    except ElementTree.ParseError as e:
        raise unsure("ctest's JUnit file %s is not whole: %s" % (junit_path, e))
    entries = []
    for case in root.iter("testcase"):
        out = case.find("system-out")
        verdict = case.get("status")
        skipped = case.find("skipped")
        if skipped is not None and (skipped.get("message") or "").startswith(SKIP_CAUSES):
            verdict = "skipped"
        entries.append((case.get("name"), verdict, (out.text or "") if out is not None else ""))
    return entries


def passed_with_skips(entries):
    """["entry: what is wrong"] of the entries that did not fail (passed, or skipped as a whole):
    a skipped case no verdict reported, a skip of the whole entry that names no case."""
    found = []
    for name, verdict, output in entries:
        if verdict == "fail":
            continue
        missing = unreported_skips(output)
        if missing:
            found.append("%s passed with skipped cases: %s" % (name, ", ".join(missing)))
        if verdict == "skipped" and not REPORTED.search(output):
            found.append("%s was skipped, but its output names no skipped case with its reason "
                         "(a line \"skipped <case>: <reason>\")" % name)
    return found


def check(log_path, junit_path):
    ran = entries_ran(log_path)
    if ran == 0:
        raise unsure("no entry ran: a run that tested nothing did not pass")
    entries = entries_recorded(junit_path)
    if len(entries) != ran:
        raise unsure("%s holds %d entries; ctest ran %d" % (junit_path, len(entries), ran))
    return passed_with_skips(entries)


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    try:
        found = check(sys.argv[1], sys.argv[2])
    except unsure as e:
        print("skip check: %s" % e, file=sys.stderr)
        return 1
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
