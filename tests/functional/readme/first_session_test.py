"""Runs the README's first session as a newcomer would: the commands of every fenced block
marked "sh first-session", in order, in one bash process, in a scratch folder where `build`
is this build folder and `scripts` the tree's scripts. Each command must exit 0, and each
"#> " line under it must be among its output lines ("#> text..." asks for a line that
starts with "text"). A README without such a block fails.

usage: first_session_test.py README BUILD_DIR
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

README = None
BUILD = None
ANSI = re.compile(r"\x1b\[[0-9;]*m")
FENCE = "```"
MARK = "sh first-session"


def session_commands(text):
    """[(command, [expected lines])] from the marked blocks; continued lines are joined."""
    commands = []
    inside = False
    pending = ""
    for line in text.split("\n"):
        if not inside:
            inside = line.strip() == FENCE + MARK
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
    if expected.endswith("..."):
        return any(l.startswith(expected[:-3]) for l in lines)
    return expected in lines


class first_session(unittest.TestCase):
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

    def test_first_session_runs_as_written(self):
        with open(README, encoding="utf-8") as f:
            commands = session_commands(f.read())
        self.assertTrue(commands, "no ```%s block in %s" % (MARK, README))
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
            self.proc = subprocess.Popen(["bash", "--noprofile", "--norc", "-c", "\n".join(script) + "\n"],
                                         cwd=self.dir, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=subprocess.STDOUT, start_new_session=True)
            self.proc.wait(timeout=800)
        with open(output, "rb") as f:
            text = ANSI.sub("", f.read().decode("utf-8", "replace")).replace("\r", "\n")
        for n, (command, expected) in enumerate(commands):
            m = re.search(r"^@@@ begin %d\n(.*?)^@@@ end %d (\d+)$" % (n, n), text, re.M | re.S)
            self.assertIsNotNone(m, "did not run: %s\n%s" % (command, text))
            said = m.group(1)
            self.assertEqual(m.group(2), "0", "failed: %s\n%s" % (command, said))
            lines = [l.rstrip() for l in said.split("\n")]
            for e in expected:
                self.assertTrue(matches(e, lines), "no line %r from: %s\n%s" % (e, command, said))


if __name__ == "__main__":
    README, BUILD = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
