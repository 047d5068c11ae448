"""Runs the README's sessions as a newcomer would: the commands of the fenced blocks marked
"sh first-session" (and, for cold signing, then those marked "sh cold-signing"), in order, in
one shell process (/bin/sh, and bash for the first session), in a scratch folder where `build`
is this build folder and `scripts` the tree's scripts. Each command must exit 0, and each
"#> " line under it must be among its output lines ("#> text..." asks for a line that starts
with "text", "#> ...text..." for one that holds it). A README without such a block fails.

usage: sessions_test.py README BUILD_DIR
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

README = None
BUILD = None
ANSI = re.compile(r"\x1b\[[0-9;]*m")
PROGRESS = re.compile(r"Height [0-9]+ / [0-9]+")
FENCE = "```"
FIRST = "sh first-session"
COLD = "sh cold-signing"


def session_commands(text, mark):
    """[(command, [expected lines])] from the blocks marked so; continued lines are joined."""
    commands = []
    inside = False
    pending = ""
    for line in text.split("\n"):
        if not inside:
            inside = line.strip() == FENCE + mark
            continue
        if line.strip() == FENCE:
            inside = False
            continue
        if line.startswith("#> "):
            if not commands or pending:
                raise ValueError("an expected line without its command: " + line)
            commands[-1][1].append(line[3:])
            continue
        if not pending and (not line.strip() or line.lstrip().startswith("#")):
            continue
        if line.endswith("\\"):
            pending += line + "\n"  # bash joins it as typed
            continue
        commands.append((pending + line, []))
        pending = ""
    if inside or pending:
        raise ValueError("a marked block or a command does not end")
    return commands


def matches(expected, lines):
    if expected.startswith("...") and expected.endswith("..."):
        return any(expected[3:-3] in l for l in lines)
    if expected.endswith("..."):
        return any(l.startswith(expected[:-3]) for l in lines)
    return expected in lines


class readme_sessions(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tavrel-readme-")
        os.symlink(BUILD, os.path.join(self.dir, "build"))
        top = os.path.dirname(os.path.abspath(README))
        os.symlink(os.path.join(top, "scripts"), os.path.join(self.dir, "scripts"))
        for sub in ("home", "tmp"):
            os.mkdir(os.path.join(self.dir, sub))
        self.proc = None

    def tearDown(self):
        # A session that stopped early leaves its test node behind: end the whole group.
        if self.proc is not None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_session(self, shell, marks):
        with open(README, encoding="utf-8") as f:
            text = f.read()
        commands = []
        for mark in marks:
            block = session_commands(text, mark)
            self.assertTrue(block, "no ```%s block in %s" % (mark, README))
            commands += block
        script = []
        for n, (command, _) in enumerate(commands):
            script += ["echo '@@@ begin %d'" % n, command, "rc=$?", "echo \"@@@ end %d $rc\"" % n,
                       "[ \"$rc\" -eq 0 ] || exit 1"]
        env = dict(os.environ)
        env.update({"HOME": os.path.join(self.dir, "home"), "TMPDIR": os.path.join(self.dir, "tmp")})
        # Output to a file, and the wait on bash alone: a node the session left running
        # would hold a pipe open to the end.
        output = os.path.join(self.dir, "session.out")
        with open(output, "wb") as out:
            self.proc = subprocess.Popen(shell + ["-c", "\n".join(script) + "\n"],
                                         cwd=self.dir, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=subprocess.STDOUT, start_new_session=True)
            self.proc.wait(timeout=800)
        with open(output, "rb") as f:
            raw = ANSI.sub("", f.read().decode("utf-8", "replace"))
        # Written to a file, the refresh shows no progress line to run into the next one, and
        # no line starts over another with a carriage return.
        self.assertIsNone(PROGRESS.search(raw), "a progress line in a file:\n" + raw)
        self.assertEqual([l for l in raw.split("\n") if "\r" in l][:3], [], "carriage returns in a file")
        text = raw
        for n, (command, expected) in enumerate(commands):
            m = re.search(r"^@@@ begin %d\n(.*?)^@@@ end %d (\d+)$" % (n, n), text, re.M | re.S)
            self.assertIsNotNone(m, "did not run: %s\n%s" % (command, text))
            said = m.group(1)
            self.assertEqual(m.group(2), "0", "failed: %s\n%s" % (command, said))
            lines = [l.rstrip() for l in said.split("\n")]
            for e in expected:
                self.assertTrue(matches(e, lines), "no line %r from: %s\n%s" % (e, command, said))
        # The password file is the owner's alone, like the wallet's own files.
        mode = os.stat(os.path.join(self.dir, "play", "pw")).st_mode & 0o777
        self.assertEqual(mode, 0o600, "play/pw has mode %o" % mode)
        # The session's own last line stopped its node.
        wait_group_gone(self.proc.pid)

    def test_first_session_under_sh(self):
        self.run_session(["/bin/sh"], [FIRST])

    def test_first_session_under_bash(self):
        self.run_session(["bash", "--noprofile", "--norc"], [FIRST])

    def test_cold_signing_session(self):
        self.run_session(["/bin/sh"], [FIRST, COLD])


# Seconds the session's processes may take to end after its last line: a stopped node ends in
# a few; the bound is there so that one never stopped fails with its name, not the entry's timeout.
GROUP_GONE_BOUND = 120.0


class group_wait(unittest.TestCase):
    def test_wait_group_gone_is_bounded_and_names_what_is_left(self):
        ended = subprocess.Popen(["/bin/true"], start_new_session=True)
        ended.wait(timeout=60)
        wait_group_gone(ended.pid, bound=0.5)
        left = subprocess.Popen(["/bin/sleep", "600"], start_new_session=True)
        try:
            with self.assertRaisesRegex(AssertionError, r"still running 0.5 s after .*: %d /bin/sleep 600" % left.pid):
                wait_group_gone(left.pid, bound=0.5)
        finally:
            left.kill()
            left.wait(timeout=60)


def wait_group_gone(pgid, bound=GROUP_GONE_BOUND):
    """Returns once no live process of the group is left, zombies counting as gone; raises
    AssertionError naming the processes still alive after `bound` seconds."""
    deadline = time.monotonic() + bound
    while True:
        alive = [p for p in group_members(pgid) if not zombie(p)]
        if not alive:
            return
        if time.monotonic() > deadline:
            raise AssertionError("still running %g s after the session ended: %s"
                                 % (bound, "; ".join("%s %s" % (p, command_line(p)) for p in alive)))
        time.sleep(0.1)


def command_line(pid):
    try:
        with open("/proc/%s/cmdline" % pid, "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return "(gone)"


def group_members(pgid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[2]) == pgid:
                found.append(entry)
    return found


def zombie(pid):
    try:
        with open("/proc/%s/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


if __name__ == "__main__":
    README, BUILD = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
