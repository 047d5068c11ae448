"""The verdicts the skip wrappers give ctest: a GoogleTest run through gtest_host_skip.py (a
real program's report read), a suite through with_port_53.py where the port is allowed
and where only a namespace of its own gives it, and the check of a ctest run for skips that
never reached ctest (passed_with_skips.py) on a real run's record.

usage: host_skip_test.py <host_skip_probe program> [<case> ...]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import host_skip  # noqa: E402

PROBE = None
# Binds port 53 of a loopback address outside the suites' range, then exits 0.
BIND_53 = ("import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); "
           "s.bind(('127.53.0.2', 53)); print('bound')")


def run(*command):
    p = subprocess.run(list(command), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       timeout=120)
    return p.returncode, p.stdout.decode(errors="replace")


class gtest_verdicts(unittest.TestCase):
    def test_table(self):
        cases = [
            # filter, exit code, a line of the output
            ("host_skip_probe.passes", 0, "[  PASSED  ] 1 test."),
            ("host_skip_probe.skips", host_skip.SKIP_CODE,
             "skipped host_skip_probe.skips: the probe's host lacks a made-up thing"),
            ("host_skip_probe.passes:host_skip_probe.skips", host_skip.SKIP_CODE, "[  SKIPPED ] 1 test"),
            ("host_skip_probe.fails_then_skips", 1, "a failure before the skip"),
            ("host_skip_probe.skips:host_skip_probe.fails", 1, "a plain failure"),
            ("no_such_suite.*", 1, "no case ran"),
        ]
        for pattern, code, line in cases:
            with self.subTest(pattern):
                got, out = run(sys.executable, os.path.join(HERE, "gtest_host_skip.py"), PROBE,
                               "--gtest_filter=" + pattern)
                self.assertEqual(got, code, out)
                self.assertIn(line, out)

    def test_a_run_without_report_fails(self):
        # /bin/true takes the report argument and writes nothing.
        got, out = run(sys.executable, os.path.join(HERE, "gtest_host_skip.py"), "/bin/true")
        self.assertEqual(got, 1, out)
        self.assertIn("no readable report", out)


# What scripts/test gives ctest beside the two records: a passed entry's output kept whole.
RECORD_OPTIONS = ["--test-output-size-passed", "0"]
GUARD = os.path.join(HERE, "passed_with_skips.py")
# What the guard says of an entry skipped as a whole that names no skipped case with its reason.
NO_SKIP_LINE = (" was skipped, but its output names no skipped case with its reason "
                "(a line \"skipped <case>: <reason>\")")


def ctest_run(folder, entries, *extra):
    """Runs ctest over entries [(name, command, properties)] in folder as scripts/test does;
    (exit code, console, output log, JUnit file)."""
    ctest = shutil.which("ctest")
    assert ctest, "ctest is missing"
    with open(os.path.join(folder, "CTestTestfile.cmake"), "w") as f:
        for name, command, properties in entries:
            f.write("add_test(%s %s)\n" % (name, " ".join('"%s"' % c.replace("\n", "\\n") for c in command)))
            f.write("set_tests_properties(%s PROPERTIES TIMEOUT 60 %s)\n" % (name, properties))
    log, junit = os.path.join(folder, "ctest.log"), os.path.join(folder, "entries.xml")
    got, out = run(ctest, "--test-dir", folder, "-j", "2", "--output-log", log, "--output-junit", junit,
                   *RECORD_OPTIONS, *extra)
    return got, out, log, junit


class unreported_skips(unittest.TestCase):
    def setUp(self):
        wrapper = os.path.join(HERE, "gtest_host_skip.py")
        # entry, command, what ctest makes of it
        self.entries = [
            ("plain_pass", [PROBE, "--gtest_filter=host_skip_probe.passes"], ""),
            ("plain_skip", [PROBE, "--gtest_filter=host_skip_probe.passes:host_skip_probe.skips"], ""),
            ("reported_skip", [sys.executable, wrapper, PROBE, "--gtest_filter=host_skip_probe.skips"],
             "SKIP_RETURN_CODE %d" % host_skip.SKIP_CODE),
            ("unittest_skip", [sys.executable, "-c", "import unittest\n"
                               "class t(unittest.TestCase):\n"
                               "    def test_s(self): self.skipTest('no such thing')\n"
                               "unittest.main()"], ""),
            # A long output: a skip at its end is read all the same.
            ("long_output", [sys.executable, "-c", "for i in range(3000): print('line', i)\n"
                             "print('[  SKIPPED ] long_output.last')"], ""),
        ]
        skip_code = "SKIP_RETURN_CODE %d" % host_skip.SKIP_CODE
        # Skipped as a whole: ctest takes the code from any cause; the output must name a
        # skipped case and its reason.
        exits_77 = "import sys\nprint(%r)\nsys.exit(" + str(host_skip.SKIP_CODE) + ")"
        self.entries += [
            ("bare_skip_code", [sys.executable, "-c", exits_77 % "something went wrong"], skip_code),
            ("named_skip", [sys.executable, "-c", exits_77 % "skipped made_up.case: the host lacks a thing"],
             skip_code),
            ("skip_line_without_reason", [sys.executable, "-c", exits_77 % "skipped made_up.case: "], skip_code),
            ("skip_line_without_case", [sys.executable, "-c", exits_77 % "skipped: the host lacks a thing"],
             skip_code),
            # The launchers' own skips: a Python suite's, and the port-53 wrapper's where neither
            # way to the port can be had.
            ("unittest_reported_skip", [sys.executable, "-c", "import sys, unittest\nsys.path.insert(0, %r)\n"
                                        "import host_skip\n"
                                        "class t(unittest.TestCase):\n"
                                        "    def test_s(self): self.skipTest('no such thing')\n"
                                        "host_skip.main(argv=[])" % HERE], skip_code),
            ("port_53_unreachable", [sys.executable, "-c", "import sys\nsys.path.insert(0, %r)\n"
                                     "import with_port_53 as w\n"
                                     "w.may_bind_port_53 = lambda: (False, 'refused')\n"
                                     "w.namespace_command = lambda: (None, 'none either')\n"
                                     "sys.argv = ['with_port_53.py', '/bin/true', '--gtest_filter=made_up.*']\n"
                                     "w.main()" % HERE], skip_code),
        ]
        self.folder = tempfile.mkdtemp(prefix="unreported-skips-")
        self.addCleanup(shutil.rmtree, self.folder)

    def listing_last(self):
        # Lists the folder's entries once all the others have run: ctest then rewrites its
        # Testing/Temporary/LastTest.log to a bare header.
        return ("listing", [shutil.which("ctest"), "--test-dir", self.folder, "-N"],
                "DEPENDS \"%s\"" % ";".join(e[0] for e in self.entries))

    def guard(self, log, junit):
        return run(sys.executable, GUARD, log, junit)

    def test_a_real_run_of_ctest_with_a_listing_during_it(self):
        got, out, log, junit = ctest_run(self.folder, self.entries + [self.listing_last()])
        self.assertEqual(got, 0, out)
        for name in ("reported_skip", "bare_skip_code", "named_skip", "skip_line_without_reason",
                     "skip_line_without_case", "unittest_reported_skip", "port_53_unreachable"):
            self.assertIn("%s (Skipped)" % name, out)
        with open(os.path.join(self.folder, "Testing", "Temporary", "LastTest.log"), errors="replace") as f:
            self.assertNotIn("host_skip_probe.skips", f.read(), "the listing left ctest's own log whole")
        got, out = self.guard(log, junit)
        self.assertEqual(got, 1, out)
        self.assertEqual(sorted(out.strip().splitlines()),
                         ["bare_skip_code" + NO_SKIP_LINE,
                          "long_output passed with skipped cases: long_output.last",
                          "plain_skip passed with skipped cases: host_skip_probe.skips",
                          "skip_line_without_case" + NO_SKIP_LINE,
                          "skip_line_without_reason" + NO_SKIP_LINE,
                          "unittest_skip passed with skipped cases: 1 unittest case(s)"], out)

    def test_records_that_cannot_vouch_for_the_run(self):
        clean = [e for e in self.entries if e[0] in ("plain_pass", "reported_skip")]
        got, out, log, junit = ctest_run(self.folder, clean)
        self.assertEqual(got, 0, out)
        got, out = self.guard(log, junit)
        self.assertEqual((got, out), (0, ""), "a clean run passes")
        with open(log) as f:
            whole_log = f.read()
        with open(junit) as f:
            whole_junit = f.read()
        one_entry = re.sub(r"<testcase name=\"plain_pass\".*?</testcase>", "", whole_junit, flags=re.S)
        self.assertNotEqual(one_entry, whole_junit)
        no_entry = re.sub(r"<testcase .*?</testcase>", "", whole_junit, flags=re.S)
        cut_log = whole_log[:whole_log.index("% tests passed")]
        # log, JUnit file, the guard's complaint
        rows = [
            ("whole", "", "", None),
            ("missing log", None, "", "cannot read ctest's log"),
            ("missing JUnit file", "", None, "cannot read ctest's JUnit file"),
            ("log without summary", cut_log, "", "holds no summary line of ctest"),
            ("empty JUnit file", "", "\n", "is not whole"),
            ("JUnit file cut short", "", whole_junit[:len(whole_junit) // 2], "is not whole"),
            ("fewer entries than ran", "", one_entry, "entries.xml holds 1 entries; ctest ran 2"),
            ("no entry", "", no_entry, "entries.xml holds 0 entries; ctest ran 2"),
        ]
        for name, log_text, junit_text, complaint in rows:
            with self.subTest(name):
                for path, text, whole in ((log, log_text, whole_log), (junit, junit_text, whole_junit)):
                    if os.path.exists(path):
                        os.remove(path)
                    if text is not None:
                        with open(path, "w") as f:
                            f.write(text or whole)
                got, out = self.guard(log, junit)
                if complaint is None:
                    self.assertEqual((got, out), (0, ""))
                else:
                    self.assertEqual(got, 1, out)
                    self.assertIn("skip check: ", out)
                    self.assertIn(complaint, out)

    def test_a_run_in_which_no_entry_ran(self):
        got, out, log, junit = ctest_run(self.folder, self.entries, "-R", "no_such_entry")
        self.assertIn("No tests were found", out)
        got, out = self.guard(log, junit)
        self.assertEqual(got, 1, out)
        self.assertIn("skip check: no entry ran", out)


class port_53(unittest.TestCase):
    def test_the_suite_gets_port_53_or_skips(self):
        # Directly where allowed, else in a namespace; the suite's own verdict comes through.
        got, out = run(sys.executable, os.path.join(HERE, "with_port_53.py"), sys.executable, "-c",
                       BIND_53 + "; import sys; sys.exit(3)")
        if got == host_skip.SKIP_CODE:
            self.skipTest(out.strip())
        self.assertEqual((got, out.strip().splitlines()[-1]), (3, "bound"), out)

    def test_without_the_right_to_bind_in_a_namespace_of_its_own(self):
        # Root without CAP_NET_BIND_SERVICE stands for a normal user.
        drop = []
        if os.geteuid() == 0:
            self.assertTrue(shutil.which("setpriv"), "setpriv(1) (util-linux) is missing")
            drop = ["setpriv", "--inh-caps=-net_bind_service", "--bounding-set=-net_bind_service", "--"]
        got, out = run(*drop, sys.executable, "-c", BIND_53)
        if got == 0:
            self.skipTest("this user may bind port 53 itself: " + out)
        got, out = run(*drop, sys.executable, os.path.join(HERE, "with_port_53.py"), sys.executable, "-c", BIND_53)
        if got == host_skip.SKIP_CODE:
            self.skipTest("this host allows no user namespace: " + out)
        self.assertEqual(got, 0, out)
        self.assertIn("runs in a user and network namespace of its own", out)
        self.assertEqual(out.strip().splitlines()[-1], "bound", out)


if __name__ == "__main__":
    PROBE = sys.argv[1]
    host_skip.main(argv=sys.argv[2:])
