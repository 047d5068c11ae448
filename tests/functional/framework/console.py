"""The wallet program's console in a test: the program on a pseudo-terminal (pexpect), in
the test's environment, with its log file and a transcript of all it showed. Every wait is
for something the console shows or for the program's end, each with its own ceiling; a
wait that reaches its ceiling, or an end that comes before the awaited text, fails the
test with the console's last output. The program is stopped by the node's rule: SIGTERM,
a bounded wait, and one still running after it is killed and fails the test."""
import contextlib
import io
import os
import re
import select
import signal
import time

import pexpect

from . import wallet_process

# What the program asks, as it prints it.
PROMPT = re.compile(r"\[wallet [^\]]*\]: ")
WALLET_PASSWORD = "Wallet password: "
NEW_PASSWORD = "Enter a new password for the wallet: "
CONFIRM_PASSWORD = "Confirm password: "
LANGUAGE = "Enter the number corresponding to the language of your choice: "
BACKGROUND_MINING = "Do you want to do it now? (Y/Yes/N/No): "
# The end of the program's output, as a pattern among others.
END = pexpect.EOF

# Hang guards, far above what a loaded two-core machine needs.
SHOW_WAIT = 600
END_WAIT = 300
# The console's last output a failure shows.
LAST_SHOWN = 3000


class console:
    what = "the wallet"
    show_wait = SHOW_WAIT
    end_wait = END_WAIT

    def __init__(self, binary, args=(), cwd=None, env=None, home=None, log=None, encoding="utf-8", echo=True,
                 preexec_fn=None, show_wait=None, end_wait=None, send_delay="by echo", what=None):
        """binary with args (after "--log-file=log" when a log is given) in the folder cwd; env
        is the whole environment, else the wallet's test environment over home (or cwd).
        The waits' ceilings are show_wait and end_wait seconds unless a call gives its own.
        send_delay is pexpect's pause before each send (None: none); by default there is
        none when the terminal's echo is off from the start, since every send follows
        what the program showed and nothing typed can then show or be lost."""
        if what:
            self.what = what
        if show_wait is not None:
            self.show_wait = show_wait
        if end_wait is not None:
            self.end_wait = end_wait
        if env is None:
            env = wallet_process.shell_env(home or cwd or os.getcwd())
        self.log = log
        argv = (["--log-file=" + log] if log else []) + list(args)
        self.transcript = io.StringIO() if encoding else io.BytesIO()
        self.child = pexpect.spawn(binary, argv, env=env, cwd=cwd, encoding=encoding, timeout=self.show_wait,
                                   echo=echo, preexec_fn=preexec_fn)
        self.child.logfile_read = self.transcript
        if send_delay == "by echo":
            # With echo on, the pause keeps an answer from echoing before a hidden entry
            # turns echo off.
            send_delay = 0.05 if echo else None
        self.child.delaybeforesend = send_delay
        self.pid = self.child.pid
        self.status = None
        self._pidfd = os.pidfd_open(self.pid)
        self._whole = None

    # What the last wait matched, as pexpect has it.
    @property
    def before(self):
        return self.child.before

    @property
    def after(self):
        return self.child.after

    @property
    def match(self):
        return self.child.match

    @property
    def exitstatus(self):
        return self.child.exitstatus

    @property
    def signalstatus(self):
        return self.child.signalstatus

    def isalive(self):
        return self.status is None and self.child.isalive()

    @property
    def child_fd(self):
        return self.child.child_fd

    def shown(self):
        """All the console showed so far."""
        value = self.transcript.getvalue()
        return value if isinstance(value, str) else value.decode(errors="replace")

    def last_shown(self):
        return wallet_process.clean(self.shown()[-LAST_SHOWN:])

    def _fail(self, what):
        raise AssertionError("%s %s; it showed last:\n%s" % (self.what, what, self.last_shown())) from None

    @contextlib.contextmanager
    def within(self, ceiling, what):
        """The waits inside end by one ceiling for them all (what: the awaited thing, for the
        failure), whatever their own."""
        self._whole = (time.monotonic() + ceiling, ceiling, what)
        try:
            yield
        finally:
            self._whole = None

    def _wait(self, method, pattern, timeout):
        ceiling = self.show_wait if timeout is None else timeout
        missed = "did not show %s within %d s" % (describe(pattern), ceiling)
        if self._whole:
            end, whole, what = self._whole
            if end - time.monotonic() < ceiling:
                ceiling = max(0, end - time.monotonic())
                missed = "did not show %s within %d s" % (what, whole)
        try:
            return method(pattern, timeout=ceiling)
        except pexpect.TIMEOUT:
            self._fail(missed)
        except pexpect.EOF:
            self._reap(self.end_wait)
            self._fail("ended (%s) before it showed %s" % (self.status_text(), describe(pattern)))

    def expect(self, pattern, timeout=None):
        """Waits for a pattern (or a list of them, pexpect.EOF allowed among them); the index."""
        return self._wait(self.child.expect, pattern, timeout)

    def expect_exact(self, text, timeout=None):
        return self._wait(self.child.expect_exact, text, timeout)

    def prompt(self, timeout=None):
        """Waits for the wallet's prompt; what came before it."""
        self.expect(PROMPT, timeout)
        return self.before

    def command(self, line, timeout=None):
        """Output of one line typed at the prompt, up to the next prompt."""
        self.sendline(line)
        return self.prompt(timeout)

    def sendline(self, line=""):
        return self.child.sendline(line)

    def send(self, data):
        return self.child.send(data)

    def sendcontrol(self, char):
        return self.child.sendcontrol(char)

    def sendeof(self):
        return self.child.sendeof()

    def sendintr(self):
        return self.child.sendintr()

    def kill(self, sig):
        os.kill(self.pid, sig)

    # The end of the program.
    def status_text(self):
        if self.status is None:
            return "still running"
        return "signal %d" % -self.status if self.status < 0 else "status %d" % self.status

    def _reap(self, ceiling):
        """Waits up to ceiling seconds for the process to end; its status, or None while it
        runs. Its output meanwhile goes to the transcript, so that a full terminal never
        holds it up."""
        if self.status is None and not self.child.ptyproc.terminated:
            deadline = time.monotonic() + ceiling
            fds = [self._pidfd] + ([self.child.child_fd] if not self.child.closed else [])
            while True:
                ready = select.select(fds, [], [], max(0, deadline - time.monotonic()))[0]
                if not ready:
                    return None
                if self._pidfd in ready:
                    break
                try:
                    self.child.read_nonblocking(65536, timeout=0)
                except (pexpect.EOF, pexpect.TIMEOUT, OSError):
                    fds = [self._pidfd]
        if self.status is None:
            if not self.child.ptyproc.terminated:
                # pexpect reaps the process itself when it looks whether it is alive.
                self.child.isalive()
            if self.child.ptyproc.terminated:
                proc = self.child.ptyproc
                self.status = -proc.signalstatus if proc.signalstatus is not None else proc.exitstatus
            else:
                _, code = os.waitpid(self.pid, 0)
                self.status = os.waitstatus_to_exitcode(code)
                proc = self.child.ptyproc
                proc.terminated = True
                proc.exitstatus = self.status if self.status >= 0 else None
                proc.signalstatus = -self.status if self.status < 0 else None
        self._release()
        return self.status

    def _release(self):
        if self._pidfd is not None:
            os.close(self._pidfd)
            self._pidfd = None
        if not self.child.closed:
            self.child.ptyproc.delayafterclose = 0
            self.child.close(force=False)

    def finish(self, timeout=None):
        """Waits for the program to end by itself (its output to the end in before); its exit
        status (minus the signal number when a signal ended it)."""
        ceiling = self.end_wait if timeout is None else timeout
        if not self.child.flag_eof:
            self.expect(END, ceiling)
        if self._reap(ceiling) is None:
            self._kill()
            self._fail("closed its terminal but did not end within %d s" % ceiling)
        return self.status

    def close(self):
        """The end of the console: a program that ended or closed its terminal is waited
        for, one still at work is stopped by the rule. Its exit status."""
        if self.status is not None or self.child.flag_eof or self.child.ptyproc.terminated:
            return self.finish()
        return self.stop()

    def exit(self, timeout=None):
        """Types "exit" and waits for the end; the exit status."""
        self.sendline("exit")
        return self.finish(timeout)

    def _kill(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        if self._reap(self.end_wait) is None:
            self._fail("did not end on SIGKILL within %d s" % self.end_wait)

    def stop(self):
        """The stop rule: SIGTERM must end the program within end_wait seconds; one that does
        not is killed and fails the caller. Its exit status."""
        if self.status is None:
            if not self.child.ptyproc.terminated:
                os.kill(self.pid, signal.SIGTERM)
            if self._reap(self.end_wait) is None:
                self._kill()
                self._fail("did not stop on SIGTERM within %d s" % self.end_wait)
        return self.status

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def describe(pattern):
    if isinstance(pattern, (list, tuple)):
        return " or ".join(describe(p) for p in pattern)
    if pattern is pexpect.EOF:
        return "its end"
    if hasattr(pattern, "pattern"):
        pattern = pattern.pattern
    return repr(pattern)
