#!/usr/bin/python3
"""The wallet-console class on planted consoles (planted_console.py) and on the real
program: a console that ignores SIGTERM is killed and fails its case, one that never
prompts fails at its wait's ceiling, one that ends early fails at once, a wait for a text
that never comes among repeated prompts ends at the ceiling for the whole; each failure
shows what the console printed last. The real wallet opens, answers and stops by the rule.

usage: console_test.py <tavrel-wallet-cli>
"""
import os
import shutil
import signal
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from framework import console, wallet_process  # noqa: E402
from framework.framework_test import still_running  # noqa: E402

PLANTED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "planted_console.py")
WALLET = None


class quick_console(console.console):
    # A planted fault shows within seconds here; the suites keep the long ceilings.
    show_wait = 3
    end_wait = 3


class planted_consoles(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="console-test-")
        self.signals = os.path.join(self.dir, "signals")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def planted(self, *args):
        return quick_console("/usr/bin/python3", [PLANTED, "--signals", self.signals] + list(args), cwd=self.dir)

    def run_case(self, body):
        """The failures of a case whose body drives a planted console, with the console
        stopped by the rule after it (as a suite's tear-down does)."""
        consoles = []

        class planted_case(unittest.TestCase):
            def test_it(inner):
                c = self.planted(*body.args)
                consoles.append(c)
                inner.addCleanup(c.stop)
                body(c)

        result = unittest.TestResult()
        planted_case("test_it").run(result)
        self.assertEqual(1, len(consoles))
        self.assertFalse(still_running(consoles[0].pid))
        return [text for _, text in result.failures + result.errors]

    def test_each_planted_console_fails_its_case_with_what_it_showed(self):
        def prompt_then_stop(c):
            c.command("version")
        prompt_then_stop.args = ["--ignore-sigterm"]

        def prompt(c):
            c.prompt()
        never = lambda c: prompt(c)  # noqa: E731
        never.args = ["--never-prompt"]
        early = lambda c: prompt(c)  # noqa: E731
        early.args = ["--exit-early"]

        def needle(c):
            c.sendline("refresh")
            text = ""
            with c.within(3, "'Balance'"):
                while "Balance" not in text:
                    text += c.prompt()
        needle.args = ["--repeat-prompt"]

        table = (
            (prompt_then_stop, "the wallet did not stop on SIGTERM within 3 s; it showed last:\n",
             "planted: version\n[wallet planted]: "),
            (never, r"the wallet did not show '\\[wallet [^\\]]*\\]: ' within 3 s; it showed last:" + "\n",
             "Opening the planted wallet...\n"),
            (early, r"the wallet ended (status 4) before it showed '\\[wallet [^\\]]*\\]: '; it showed last:" + "\n",
             "Error: the planted wallet gives up\n"),
            (needle, "the wallet did not show 'Balance' within 3 s; it showed last:\n",
             "Height 2, notice\n[wallet planted]: "),
        )
        for body, message, last in table:
            with self.subTest(args=body.args):
                reports = self.run_case(body)
                self.assertEqual(1, len(reports), reports)
                self.assertIn(message, reports[0])
                self.assertIn(last, reports[0].split(message, 1)[1])

    def test_the_stop_rule_on_a_deaf_console(self):
        c = self.planted("--ignore-sigterm")
        c.prompt()
        with self.assertRaisesRegex(AssertionError, "did not stop on SIGTERM within 3 s"):
            c.stop()
        self.assertEqual(-signal.SIGKILL, c.status)
        self.assertFalse(still_running(c.pid))
        with open(self.signals) as f:
            self.assertEqual("TERM\n", f.read())

    def test_an_obeying_console(self):
        # Nothing fails here, so the suites' long ceilings: a loaded machine must not make a
        # sound console fail at a short one.
        def obeying():
            return console.console("/usr/bin/python3", [PLANTED, "--signals", self.signals], cwd=self.dir)
        c = obeying()
        c.prompt()
        self.assertIn("planted: version\r\n", c.command("version"))
        self.assertEqual(0, c.exit())
        self.assertEqual((0, None), (c.exitstatus, c.signalstatus))
        c = obeying()
        c.prompt()
        self.assertEqual(0, c.stop())


class real_wallet(unittest.TestCase):
    def test_opens_answers_and_stops_by_the_rule(self):
        scratch = wallet_process.shared_wallet()
        folder = tempfile.mkdtemp(prefix="console-test-")
        try:
            args = scratch.args(WALLET)
            log = os.path.join(folder, "w.log")
            c = console.console(WALLET, args, cwd=folder, log=log)
            with c:
                self.assertIn("Opened wallet", wallet_process.clean(c.prompt()))
                self.assertIn("Error: Unknown command 'nosuchcommand', try 'help'",
                              wallet_process.clean(c.command("nosuchcommand")))
            self.assertEqual(0, c.status)
            self.assertTrue(os.path.getsize(log) > 0)
            c = console.console(WALLET, args, cwd=folder, log=log)
            c.prompt()
            self.assertEqual(0, c.exit())
        finally:
            scratch.cleanup()
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    WALLET = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
