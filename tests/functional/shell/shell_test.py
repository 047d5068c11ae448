#!/usr/bin/python3
"""Drives tavrel-wallet-cli under a pseudo-terminal: start-up texts, exit codes,
configuration files, the console loop, help and apropos, end of input and signals.

usage: shell_test.py <binary> <commit tag> [<case> ...]
Without cases, all but those of the classes OWN_ENTRY names.
"""
import errno
import os
import re
import resource
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from framework import console as wallet_console  # noqa: E402
from framework import wallet_process  # noqa: E402
from framework.console import PROMPT  # noqa: E402
from framework.wallet_process import shared_wallet  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import host_skip  # noqa: E402

BINARY = None
WALLET = shared_wallet()
TAG = None
ANSI = re.compile(r"\x1b\[[0-9;]*m")
LOCKABLE_MEMORY_WARNING = "WARNING: You may not have a high enough lockable memory limit, see ulimit -l"
# The lockable memory from which the wallet does not warn.
LOCKABLE_MEMORY_WANTED = 1024 * 1024
# Cases whose host may lack what they need: they run in an entry of their own, named to main().
OWN_ENTRY = ("lockable_memory_room",)
# Seconds a stop by signal may take: ten times the 2 s it is meant to take.
STOP_BOUND = 20.0
# Seconds a command written to a pipe that stays open may take to be answered: a loaded
# machine answers in well under one; a command left for the next write is never answered.
PIPE_ANSWER_BOUND = 60.0
# Printed after the prompt, on its line.
ADDRESS_LINE = re.compile(r"0  L\w+  Primary address")


def version_line():
    return "Tavrel Coin Technology 'Tavrel Genesis' (v0.18.5.1-%s)" % TAG


def run(args, env=None, cwd=None, stdin=subprocess.DEVNULL):
    e = dict(os.environ)
    e.pop("PELLAR_LOGS", None)
    if env:
        e.update(env)
    p = subprocess.run([BINARY] + WALLET.args(BINARY) + list(args), stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=e, cwd=cwd, timeout=600)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


# Runs that several cases check alike, by their arguments: each such start happens once in
# the suite. SHARED_LOG stands for the suite's own log file, which no case reads.
SHARED_LOG = object()
_shared_runs = {}
_shared_folder = []


def shared_log():
    if not _shared_folder:
        _shared_folder.append(tempfile.TemporaryDirectory())
    return os.path.join(_shared_folder[0].name, "shared.log")


def shared_run(*args):
    args = tuple("--log-file=" + shared_log() if a is SHARED_LOG else a for a in args)
    if args not in _shared_runs:
        _shared_runs[args] = run(args)
    return _shared_runs[args]


class tmpdir_case(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.log = os.path.join(self.dir, "w.log")

    def tearDown(self):
        self.tmp.cleanup()

    def spawn(self, args=(), env=None):
        e = dict(os.environ)
        e.pop("PELLAR_LOGS", None)
        e["TERM"] = "xterm"
        if env:
            e.update(env)
        child = wallet_console.console(BINARY, WALLET.args(BINARY) + list(args), env=e, cwd=self.dir, log=self.log,
                                       echo=False, show_wait=300)
        child.expect(PROMPT)
        return child

    def finish(self, child, timeout=300):
        child.finish(timeout)
        return child.exitstatus, child.signalstatus


def warns_under_memlock(case, limit):
    """Whether a start with a lockable memory limit of `limit` bytes warns of it; a limit
    above the hard one is asked of prlimit for both."""
    hard = resource.getrlimit(resource.RLIMIT_MEMLOCK)[1]
    asked = "%d:" % limit if hard == resource.RLIM_INFINITY or limit <= hard else "%d:%d" % (limit, limit)
    p = subprocess.run(["prlimit", "--memlock=" + asked, BINARY, "--log-file=" + case.log] + WALLET.args(BINARY) + ["version"],
                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    case.assertEqual(p.returncode, 0, (limit, p.stderr.decode()))
    return LOCKABLE_MEMORY_WARNING in p.stdout.decode()


class start_up(tmpdir_case):
    def test_version_only_the_version_line(self):
        code, out, err = shared_run("--version")
        self.assertEqual(code, 0)
        self.assertEqual(out, version_line() + "\n")

    def test_help_texts_and_options(self):
        for args in (["--help"], ["--help", "--version"], ["--version", "--help"]):
            code, out, err = shared_run(*args)
            self.assertEqual(code, 0, args)
            head = (version_line() + "\n\n"
                    "This is the TVRL command line wallet. It needs to connect to an TVRL\n"
                    "daemon to work correctly.\n\n"
                    "Usage:\n"
                    "  tavrel-wallet-cli [--wallet-file=<filename>|--generate-new-wallet=<filename>] [<COMMAND>]\n")
            self.assertTrue(out.startswith(head), out[:600])
            # descriptions wrap at 80 columns onto lines indented by 40 spaces
            rest = re.sub(r" *\n {40}", " ", out[len(head):])
            self.assertIn("General options:\n", rest)
            self.assertIn("Wallet options:\n", rest)
            for option, text in (
                    ("--help", "Produce help message"),
                    ("--version", "Output version information"),
                    ("--log-file arg", "Specify log file"),
                    ("--log-level arg", "0-4 or categories"),
                    ("--max-log-file-size arg (=104850000)", "Specify maximum log file size [B]"),
                    ("--max-log-files arg (=50)", "Specify maximum number of rotated log files"),
                    ("--max-concurrency arg (=0)", "Max number of threads to use for a parallel job"),
                    ("--config-file arg", "Config file"),
                    ("--wallet-file arg", "Use wallet <arg>"),
                    ("--generate-new-wallet arg", "Generate new wallet and save it to <arg>"),
                    ("--restore-height arg (=0)", "Restore from specific blockchain height"),
                    ("--do-not-relay", "The newly created transaction will not be relayed to the TVRL network"),
                    ("--rpc-client-secret-key arg", "Set RPC client secret key for RPC payments")):
                self.assertRegex(rest, r"\n  " + re.escape(option) + r" +" + re.escape(text), option)
            self.assertEqual(err, "")

    def test_help_and_version_with_logs_keep_the_library_check_and_all_output(self):
        # The library check is logged first, then the whole text reaches a pipe as it does
        # without logs.
        line = re.compile(r"^[0-9-]+ [0-9:.]+\tI libunbound was built with threads\n")
        for args in (["--version"], ["--help"]):
            code, out, err = run(args, env={"PELLAR_LOGS": "*:INFO"})
            self.assertEqual(code, 0, (args, out, err))
            plain = ANSI.sub("", out)
            self.assertRegex(plain, line, args)
            self.assertEqual(line.sub("", plain), shared_run(*args)[1], args)
            self.assertEqual(err, "", args)

    def test_normal_start_prints_notice_version_and_log_path(self):
        code, out, err = shared_run(SHARED_LOG, "version")
        self.assertEqual(code, 0)
        lines = out.split("\n")
        self.assertEqual(lines[0:3], [
            "This is the TVRL command line wallet. It needs to connect to an TVRL",
            "daemon to work correctly.",
            "WARNING: Do not reuse your TVRL keys on another fork unless you fully understand the privacy consequences."])
        self.assertEqual(lines[3], "")
        self.assertEqual(lines[4], version_line())
        self.assertEqual(lines[5], "Logging to " + shared_log())
        # the one-shot command ran once
        self.assertEqual(out.count(version_line()), 2)

    def test_lockable_memory_warning(self):
        # Just below the 1 MiB the wallet wants, or the hard limit where that is lower.
        hard = resource.getrlimit(resource.RLIMIT_MEMLOCK)[1]
        limit = LOCKABLE_MEMORY_WANTED - 1 if hard == resource.RLIM_INFINITY else min(LOCKABLE_MEMORY_WANTED - 1, hard)
        self.assertTrue(warns_under_memlock(self, limit), limit)


class lockable_memory_room(tmpdir_case):
    """The start with enough lockable memory: only where the hard limit reaches 1 MiB or this
    process may raise it."""
    def test_no_warning_from_1_mib(self):
        hard = resource.getrlimit(resource.RLIMIT_MEMLOCK)[1]
        if hard != resource.RLIM_INFINITY and hard < LOCKABLE_MEMORY_WANTED:
            probe = subprocess.run(["prlimit", "--memlock=%d:%d" % (LOCKABLE_MEMORY_WANTED, LOCKABLE_MEMORY_WANTED), "true"],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
            if probe.returncode != 0:
                self.skipTest("the hard memlock limit is %d KiB, below 1 MiB, and may not be raised here (%s)"
                              % (hard // 1024, probe.stdout.decode().strip()))
        self.assertFalse(warns_under_memlock(self, LOCKABLE_MEMORY_WANTED))
        self.assertTrue(warns_under_memlock(self, LOCKABLE_MEMORY_WANTED - 1))


class exit_codes(tmpdir_case):
    def write_config(self, text):
        path = os.path.join(self.dir, "w.conf")
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_table(self):
        cfg_unknown = self.write_config("no-such-option=1\n")
        cases = [
            (["--no-such-option"], 1, "Failed to parse arguments: "),
            (["--restore-height=abc"], 1, "Failed to parse arguments: "),
            (["--config-file=" + os.path.join(self.dir, "missing.conf")], 1, None),
            (["--config-file=" + cfg_unknown], 1, "Failed to parse arguments: "),
            (["--help"], 0, None),
            (["--version"], 0, None),
            (["--log-file=" + self.log, "--wallet-file=" + os.path.join(self.dir, "w")], 1, None),
            ([SHARED_LOG, "version"], 0, None),
            # A one-shot command that printed an error fails.
            ([SHARED_LOG, "no_such_command"], 1, None),
            ([SHARED_LOG, "exit"], 1, None),
        ]
        for args, code, err_start in cases:
            c, out, err = shared_run(*args)
            self.assertEqual(c, code, (args, out, err))
            if err_start:
                self.assertTrue(err.startswith(err_start), (args, err))
                self.assertIn("Wallet options:", err)

    def test_number_options_refuse_what_they_cannot_hold(self):
        # A negative wrapped to the largest value once (the key derivation then ran for
        # ever), a port above 65535 ended in "failed to initialize the wallet": each is
        # refused before anything starts, with the line a word given to a number gets.
        new = os.path.join(self.dir, "k")
        conf = self.write_config("daemon-port=70000\n")
        cases = [
            (["--generate-new-wallet", new, "--kdf-rounds", "-1"], "'--kdf-rounds'", "-1"),
            (["--generate-new-wallet", new, "--kdf-rounds=18446744073709551616"], "'--kdf-rounds'",
             "18446744073709551616"),
            (["--generate-new-wallet=" + new, "--restore-height=-1"], "'--restore-height'", "-1"),
            (["--generate-new-wallet=" + new, "--max-concurrency", "-1"], "'--max-concurrency'", "-1"),
            (["--generate-new-wallet=" + new, "--max-log-files=-1"], "'--max-log-files'", "-1"),
            (["--generate-new-wallet=" + new, "--max-log-file-size", "-1"], "'--max-log-file-size'", "-1"),
            (["--daemon-port", "70000"], "'--daemon-port'", "70000"),
            (["--daemon-port=-1"], "'--daemon-port'", "-1"),
            (["--config-file=" + conf], "'daemon-port'", "70000"),
        ]
        for args, option, value in cases:
            c, out, err = run(["--log-file=" + self.log] + args)
            self.assertEqual(c, 1, (args, out, err))
            self.assertEqual(err.split("\n")[0], "Failed to parse arguments: the argument ('%s') for option %s is "
                             "invalid" % (value, option), args)
            self.assertIn("Wallet options:", err)
            self.assertNotIn("Logging to", out)
            self.assertEqual(os.listdir(self.dir), ["w.conf"])

    def test_an_error_line_while_the_wallet_opens_leaves_the_status_alone(self):
        # The status counts the command's own error lines: the ring database's warning comes
        # while the wallet opens, and the command still runs.
        c, out, err = run(["--log-file=" + self.log, "--shared-ringdb-dir", "/dev/null/ringdb", "address"])
        self.assertEqual(c, 0, (out, err))
        warned = out.index("Error: Failed to initialize ring database: privacy enhancing features will be inactive\n")
        self.assertRegex(out[warned:], r"\n0  L\w+  Primary address")

    def test_one_shot_unknown_and_exit(self):
        c, out, err = shared_run(SHARED_LOG, "no_such_command")
        self.assertIn("Error: Unknown command 'no_such_command', try 'help'\n", out)
        self.assertNotIn("Unknown command: ", out)
        self.assertEqual(c, 1)
        c, out, err = shared_run(SHARED_LOG, "exit")
        self.assertIn("Error: Unknown command: exit\n", out)
        self.assertEqual(c, 1)
        # A multisig command while multisig is off: the four lines, then the handler's false
        # is reported as an unknown command.
        c, out, err = run(["--log-file=" + self.log, "export_raw_multisig_tx", "a"])
        self.assertEqual(c, 1)
        self.assertIn("Error: Multisig is disabled.\n", out)
        self.assertIn("Error:   set enable-multisig-experimental 1\nError: Unknown command: export_raw_multisig_tx\n", out)

    def test_config_file_cases(self):
        # help is not accepted from a file
        c, out, err = run(["--config-file=" + self.write_config("help=1\n")])
        self.assertEqual(c, 1)
        # the command line wins over the file
        cfg = self.write_config("log-file=%s\n" % os.path.join(self.dir, "from-file.log"))
        c, out, err = run(["--config-file=" + cfg, "--log-file=" + self.log, "version"])
        self.assertEqual(c, 0)
        self.assertIn("Logging to " + self.log + "\n", out)
        c, out, err = run(["--config-file=" + cfg, "version"])
        self.assertEqual(c, 0)
        self.assertIn("Logging to " + os.path.join(self.dir, "from-file.log") + "\n", out)
        # a missing file is reported through the start-up console log
        c, out, err = run(["--config-file=" + os.path.join(self.dir, "nope.conf")])
        self.assertEqual(c, 1)
        self.assertIn("Can't find config file " + os.path.join(self.dir, "nope.conf"), out + err)

    def test_log_level_decides_the_log_whatever_pellar_logs_says(self):
        def read_log():
            if not os.path.exists(self.log):
                return []
            with open(self.log) as f:
                return f.read().splitlines()
        c, out, err = run(["--log-file=" + self.log, "help"], env={"PELLAR_LOGS": "*:TRACE"})
        self.assertEqual(c, 0)
        # Only the logging layer's own note from before the start-up replaced the
        # specification with the empty one; nothing after it.
        self.assertEqual([l for l in read_log() if "\tlogging\t" not in l], [])
        os.remove(self.log)
        c, out, err = run(["--log-file=" + self.log, "--log-level=4", "help"], env={"PELLAR_LOGS": ""})
        self.assertTrue(any("\tmsgwriter\t" in l for l in read_log()))


    def test_a_log_file_that_cannot_be_opened_is_said(self):
        # Paths no one can open for writing, root included: the default log beside the
        # program where a folder holds its name, and a log under a regular file.
        folder = os.path.join(self.dir, "bin")
        os.mkdir(folder)
        prog = os.path.join(folder, "tavrel-wallet-cli")
        os.symlink(BINARY, prog)
        default_log = os.path.join(folder, "tavrel-wallet-cli.log")
        os.mkdir(default_log)
        plain_file = os.path.join(self.dir, "plain")
        with open(plain_file, "w"):
            pass
        under_file = os.path.join(plain_file, "w.log")
        e = dict(os.environ)
        e.pop("PELLAR_LOGS", None)
        for args, path, reason in (([], default_log, os.strerror(errno.EISDIR)),
                                   (["--log-file=" + under_file], under_file, os.strerror(errno.ENOTDIR))):
            p = subprocess.run([prog] + args + WALLET.args(BINARY) + ["version"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=e, cwd=self.dir, timeout=600)
            out = p.stdout.decode()
            self.assertEqual(p.returncode, 0, (args, out, p.stderr.decode()))
            self.assertIn("\nWARNING: cannot open the log file %s (%s): no log is kept; choose a file with "
                          "--log-file\n" % (path, reason), out)
            self.assertNotIn("Logging to", out)
        self.assertEqual(os.listdir(default_log), [])
        self.assertFalse(os.path.isdir(plain_file))

    def test_without_log_level_each_start_logs_only_its_start_up_line(self):
        # Started through a link in the test folder, the default log file lands there.
        prog = os.path.join(self.dir, "tavrel-wallet-cli")
        os.symlink(BINARY, prog)
        default_log = os.path.join(self.dir, "tavrel-wallet-cli.log")
        level0 = ("*:WARNING,net:FATAL,net.http:FATAL,net.ssl:FATAL,net.p2p:FATAL,net.cn:FATAL,"
                  "daemon.rpc:FATAL,global:INFO,verify:FATAL,serialization:FATAL,daemon.rpc.payment:ERROR,"
                  "stacktrace:INFO,logging:INFO,msgwriter:INFO")
        e = dict(os.environ)
        e.pop("PELLAR_LOGS", None)

        def start(*args):
            p = subprocess.run([prog] + list(args) + WALLET.args(BINARY) + ["version"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=e, cwd=self.dir, timeout=600)
            self.assertEqual(p.returncode, 0)
            self.assertIn("Logging to " + default_log + "\n", p.stdout.decode())
            with open(default_log) as f:
                return f.read().splitlines()

        for n in (1, 2):
            lines = start()
            self.assertEqual(len(lines), n, lines)
            fields = lines[-1].split("\t")
            self.assertEqual(fields[2:4], ["INFO", "logging"])
            self.assertEqual(fields[5], "New log categories: " + level0)
        self.assertEqual(os.stat(default_log).st_mode & 0o777, 0o600)
        # With --log-level the records it allows follow.
        lines = start("--log-level=1")
        self.assertTrue(any("\tmsgwriter\t" in l for l in lines[2:]), lines)


class console(tmpdir_case):
    def test_help_all_line_count(self):
        child = self.spawn()
        child.sendline("help all")
        child.expect(PROMPT)
        text = ANSI.sub("", child.before).replace("\r\n", "\n")
        start = text.index("Commands: \n")
        lines = text[start:].split("\n")
        # "Commands: ", 119 usage lines, the line of two spaces, the writer's empty line
        self.assertEqual(lines[0], "Commands: ")
        self.assertEqual(lines[120], "  ")
        self.assertEqual(lines[121], "")
        self.assertEqual(len([l for l in lines[1:120] if l.startswith("  ")]), 119)
        child.sendline("exit")
        self.assertEqual(self.finish(child), (0, None))

    def test_apropos_and_help(self):
        child = self.spawn()
        child.sendline("apropos spend proof")
        child.expect(PROMPT)
        text = ANSI.sub("", child.before).replace("\r\n", "\n")
        self.assertIn("\n  check_spend_proof <txid> <signature_file> [<message>]\n"
                      "  get_spend_proof <txid> [<message>]\n\n", text)
        child.sendline("apropos NOSUCHWORD")
        child.expect(PROMPT)
        self.assertIn("Error: No commands found mentioning keyword(s)", ANSI.sub("", child.before))
        child.sendline("   help   stop_mining  ")
        child.expect(PROMPT)
        self.assertIn("Command usage: \n  stop_mining\n\nCommand description: \n  Stop mining in the daemon.\n",
                      ANSI.sub("", child.before).replace("\r\n", "\n"))
        child.sendline("Q")
        child.expect(PROMPT)
        self.assertIn("Error: Unknown command 'Q', try 'help'", ANSI.sub("", child.before))
        child.sendline("  q  ")
        self.assertEqual(self.finish(child), (0, None))

    def test_end_of_input_prints_one_newline_and_exits_0(self):
        child = self.spawn()
        child.sendeof()
        child.finish()
        self.assertEqual(ANSI.sub("", child.before), "\r\n")
        self.assertEqual((child.exitstatus, child.signalstatus), (0, None))

    def signal_stop(self, sig):
        child = self.spawn()
        time.sleep(0.3)
        t0 = time.monotonic()
        os.kill(child.pid, sig)
        status = self.finish(child, timeout=STOP_BOUND)
        return status, time.monotonic() - t0

    def test_sigint_and_sigterm_at_the_prompt_end_the_program(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            status, took = self.signal_stop(sig)
            self.assertEqual(status, (0, None), sig)
            # The stop is meant to take well under 2 s; the bound is ten times that, so a
            # loaded machine cannot break it while a hang still fails.
            self.assertLess(took, STOP_BOUND, sig)
            print("stop after %s took %.0f ms" % (signal.Signals(sig).name, took * 1000), file=sys.stderr)

    def test_sigpipe_is_ignored(self):
        child = self.spawn()
        os.kill(child.pid, signal.SIGPIPE)
        child.sendline("version")
        child.expect(PROMPT)
        self.assertIn(version_line(), child.before)
        child.sendline("exit")
        self.assertEqual(self.finish(child), (0, None))

    def test_signal_burst_never_deadlocks(self):
        child = self.spawn()
        for i in range(300):
            os.kill(child.pid, signal.SIGINT if i % 2 else signal.SIGTERM)
        self.assertEqual(self.finish(child, timeout=STOP_BOUND), (0, None))


class piped_shell:
    """The wallet driven by a script over a pipe that stays open: each text is one write, and
    what it answers is read as it comes."""

    def __init__(self, case, args):
        e = dict(os.environ)
        e.pop("PELLAR_LOGS", None)
        self.case = case
        self.p = subprocess.Popen([BINARY, "--log-file=" + case.log] + list(args), stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=e, cwd=case.dir)
        self.out = ""
        self.seen = 0

    def write(self, text):
        data = text.encode()
        self.case.assertEqual(os.write(self.p.stdin.fileno(), data), len(data))

    def wait_for(self, pattern, bound, what):
        """Reads until the pattern shows after what the last wait matched; the text before it."""
        deadline = time.monotonic() + bound
        pattern = re.compile(pattern, re.M) if isinstance(pattern, str) else pattern
        while True:
            m = pattern.search(self.out, self.seen)
            if m:
                before = self.out[self.seen:m.start()]
                self.seen = m.end()
                return before
            if not self.read_some(deadline):
                if time.monotonic() >= deadline:
                    self.case.fail("%s not answered within %d s while the pipe stayed open; it showed last:\n%s"
                                   % (what, bound, self.out[-2000:]))
                self.case.fail("the wallet ended before %s was answered:\n%s" % (what, self.out[-2000:]))

    def read_some(self, deadline):
        """Adds what the wallet wrote by the deadline; False at its end or at the deadline."""
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([self.p.stdout], [], [], left)[0]:
            return False
        data = os.read(self.p.stdout.fileno(), 65536)
        self.out += ANSI.sub("", data.decode(errors="replace"))
        return bool(data)

    def close(self):
        """Closes the pipe: the end of input ends the wallet. Its exit status."""
        if self.p.returncode is None:
            self.p.stdin.close()
            deadline = time.monotonic() + 300
            while self.read_some(deadline):
                pass
            try:
                self.p.wait(timeout=max(1, deadline - time.monotonic()))
            finally:
                if self.p.poll() is None:
                    self.p.kill()
                    self.p.wait()
        return self.p.returncode


class open_pipe(tmpdir_case):
    """Lines a script writes at once are each run as soon as the one before has ended, with
    no further input."""

    def start(self):
        shell = piped_shell(self, WALLET.copy_args(BINARY, self.dir))
        self.addCleanup(shell.close)
        shell.wait_for(PROMPT, 300, "the start")
        return shell

    def test_two_commands_in_one_write(self):
        shell = self.start()
        shell.write("address\nbalance\n")
        shell.wait_for(ADDRESS_LINE, PIPE_ANSWER_BOUND, "address")
        shell.wait_for(r"^Balance: ", PIPE_ANSWER_BOUND, "balance, written with address,")
        shell.wait_for(PROMPT, PIPE_ANSWER_BOUND, "the prompt after balance")
        self.assertEqual(shell.close(), 0)

    def test_a_command_written_with_an_answer(self):
        shell = self.start()
        # The answer to the password question of a setting (asked without a text on a pipe),
        # then the next command.
        shell.write("set confirm-export-overwrite 1\n" + wallet_process.SCRATCH_PASSWORD + "\naddress\n")
        before = shell.wait_for(ADDRESS_LINE, PIPE_ANSWER_BOUND, "address, written with the password,")
        self.assertNotIn("Error", before)
        # The answer to a yes/no question, then the next command.
        with open(os.path.join(self.dir, "kept.csv"), "w") as f:
            f.write("kept\n")
        shell.write("export_transfers output=kept.csv\nn\nbalance\n")
        shell.wait_for(re.escape("File kept.csv already exists. Are you sure to overwrite it?  (Y/Yes/N/No): "),
                       PIPE_ANSWER_BOUND, "export_transfers")
        shell.wait_for(r"^Balance: ", PIPE_ANSWER_BOUND, "balance, written with the answer no,")
        self.assertEqual(shell.close(), 0)
        with open(os.path.join(self.dir, "kept.csv")) as f:
            self.assertEqual(f.read(), "kept\n")

    def stop_while_a_line_is_held(self, sig, command=None, shown=None, part="bala"):
        """Writes the command and waits for what it shows, then part of a line with no end,
        then the signal; the pipe stays open. The wallet's exit status and what it wrote."""
        shell = self.start()
        if command:
            shell.write(command)
            shell.wait_for(shown, PIPE_ANSWER_BOUND, command.strip())
        shell.write(part)
        # Time for the part to reach the reader, which then waits for the rest of its line.
        time.sleep(0.5)
        self.assertIsNone(shell.p.poll(), "the wallet ended before the signal")
        t0 = time.monotonic()
        os.kill(shell.p.pid, sig)
        try:
            shell.p.wait(timeout=STOP_BOUND)
        except subprocess.TimeoutExpired:
            self.fail("%s did not end the wallet within %d s while part of a line was held on the open pipe"
                      % (signal.Signals(sig).name, STOP_BOUND))
        took = time.monotonic() - t0
        # The pipe was never closed: the end came from the signal, not from the end of input.
        self.assertFalse(shell.p.stdin.closed)
        while shell.read_some(time.monotonic() + 60):
            pass
        print("stop after %s with a line held took %.0f ms" % (signal.Signals(sig).name, took * 1000), file=sys.stderr)
        return shell.p.returncode, shell.out[shell.seen:]

    def test_a_signal_at_the_prompt_with_part_of_a_line_ends_the_wallet(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            status, out = self.stop_while_a_line_is_held(sig)
            self.assertEqual(status, 0, sig)
            self.assertNotIn("bala", out, sig)

    def test_a_signal_at_a_question_with_part_of_an_answer_ends_the_wallet(self):
        kept = os.path.join(self.dir, "kept.csv")
        for sig in (signal.SIGTERM, signal.SIGINT):
            with open(kept, "w") as f:
                f.write("kept\n")
            status, out = self.stop_while_a_line_is_held(
                sig, "export_transfers output=kept.csv\n",
                re.escape("File kept.csv already exists. Are you sure to overwrite it?  (Y/Yes/N/No): "), "y")
            self.assertEqual(status, 0, sig)
            with open(kept) as f:
                self.assertEqual(f.read(), "kept\n", sig)

    def test_a_signal_at_a_password_off_a_terminal_with_part_of_it_ends_the_wallet(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            # Locked, the console asks for the password; off a terminal it shows no prompt text.
            status, out = self.stop_while_a_line_is_held(
                sig, "lock\n", re.escape("The wallet password is required to unlock the console."),
                wallet_process.SCRATCH_PASSWORD[:1])
            self.assertEqual(status, 0, sig)


def main():
    global BINARY, TAG
    BINARY, TAG = sys.argv[1], sys.argv[2]
    loader = unittest.TestLoader()
    module = sys.modules[__name__]
    if sys.argv[3:]:
        suite = loader.loadTestsFromNames(sys.argv[3:], module)
    else:
        suite = unittest.TestSuite(loader.loadTestsFromTestCase(getattr(module, name)) for name in dir(module)
                                   if isinstance(getattr(module, name), type) and
                                   issubclass(getattr(module, name), unittest.TestCase) and name not in OWN_ENTRY)
    try:
        host_skip.run_unittest(suite)
    finally:
        WALLET.cleanup()
        for folder in _shared_folder:
            folder.cleanup()


if __name__ == "__main__":
    main()
