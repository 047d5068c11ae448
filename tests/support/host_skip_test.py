"""The verdicts the skip wrappers give ctest: a GoogleTest run through gtest_host_skip.py (a
real program's report read), a suite through with_port_53.py where the port is allowed
and where only a namespace of its own gives it, and the check of a ctest run for skips that
never reached ctest (passed_with_skips.py) on a real run's record.

usage: host_skip_test.py <host_skip_probe program> [<case> ...]
"""
import os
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


class unreported_skips(unittest.TestCase):
    def test_a_real_run_of_ctest(self):
        ctest = shutil.which("ctest")
        self.assertTrue(ctest, "ctest is missing")
        wrapper = os.path.join(HERE, "gtest_host_skip.py")
        # entry, command, what ctest makes of it
        entries = [
            ("plain_pass", [PROBE, "--gtest_filter=host_skip_probe.passes"], ""),
            ("plain_skip", [PROBE, "--gtest_filter=host_skip_probe.passes:host_skip_probe.skips"], ""),
            ("reported_skip", [sys.executable, wrapper, PROBE, "--gtest_filter=host_skip_probe.skips"],
             "SKIP_RETURN_CODE %d" % host_skip.SKIP_CODE),
            ("unittest_skip", [sys.executable, "-c", "import unittest\n"
                               "class t(unittest.TestCase):\n"
                               "    def test_s(self): self.skipTest('no such thing')\n"
                               "unittest.main()"], ""),
        ]
        with tempfile.TemporaryDirectory(prefix="unreported-skips-") as folder:
            with open(os.path.join(folder, "CTestTestfile.cmake"), "w") as f:
                for name, command, properties in entries:
                    f.write("add_test(%s %s)\n" % (name, " ".join('"%s"' % c.replace("\n", "\\n") for c in command)))
                    f.write("set_tests_properties(%s PROPERTIES TIMEOUT 60 %s)\n" % (name, properties))
            got, out = run(ctest, "--test-dir", folder, "-j", "2")
            self.assertEqual(got, 0, out)
            self.assertIn("reported_skip (Skipped)", out)
            got, out = run(sys.executable, os.path.join(HERE, "passed_with_skips.py"),
                           os.path.join(folder, "Testing", "Temporary", "LastTest.log"))
        self.assertEqual(got, 1, out)
        self.assertEqual(sorted(out.strip().splitlines()),
                         ["plain_skip passed with skipped cases: host_skip_probe.skips",
                          "unittest_skip passed with skipped cases: 1 unittest case(s)"], out)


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
