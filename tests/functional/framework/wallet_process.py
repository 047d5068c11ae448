"""The wallet program as processes in a test: its environment, runs side by side, wallets
made on the way to a suite's chain, the folder a shell suite keeps its node and password
in, and one scratch wallet for the suites that drive the console itself."""
import os
import re
import shutil
import subprocess
import tempfile

from . import node as node_process
from . import proxy

ANSI = re.compile(r"\x1b\[[0-9;]*m")
GENERATED = re.compile(r"Generated new wallet: ([0-9A-Za-z]+)")


def clean(text):
    return ANSI.sub("", text).replace("\r\n", "\n")


def shell_env(home):
    """The wallet program's environment in a test: its own home, no log settings."""
    env = dict(os.environ)
    env.pop("PELLAR_LOGS", None)
    env.update({"TERM": "xterm", "HOME": home, "TZ": "UTC"})
    return env


def side_by_side(runs, env, timeout=300):
    """The output (standard output and error) of one process per (argument list, folder),
    all running at once; each has the timeout to end."""
    procs = [subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              stdin=subprocess.DEVNULL, cwd=cwd) for argv, cwd in runs]
    outs = []
    try:
        for p in procs:
            outs.append(p.communicate(timeout=timeout)[0].decode())
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
                p.wait()
    return outs


def address_made(out):
    """The address a run that made a new wallet printed."""
    m = GENERATED.search(clean(out))
    if not m:
        raise AssertionError("no wallet was made:\n" + out)
    return m.group(1)


def make_wallets(runs, env):
    """Runs that each make a new wallet, as side_by_side takes them: the first alone (it
    makes the shared ring database), the others side by side. The address of each."""
    outs = side_by_side(runs[:1], env) + side_by_side(runs[1:], env)
    return [address_made(out) for out in outs]


def start_node_folder(owner, node_binary, password, with_proxy=False):
    """A shell suite's folder (owner.tmp, owner.dir), its test node over dir/node
    (owner.node), a forwarding proxy in front of it when asked (owner.proxy), and the
    wallets' password file dir/pw. owner is the suite class or the case."""
    owner.tmp = tempfile.TemporaryDirectory()
    owner.dir = owner.tmp.name
    owner.proxy = None
    owner.node = node_process.node(node_binary, os.path.join(owner.dir, "node"))
    if with_proxy:
        owner.proxy = proxy.slow_proxy(owner.node.port)
    with open(os.path.join(owner.dir, "pw"), "w") as f:
        f.write(password)


def stop_node_folder(owner):
    """Undoes start_node_folder: the proxy, the node by the stop rule, the folder."""
    try:
        if owner.proxy:
            owner.proxy.stop()
        owner.node.stop()
    finally:
        owner.tmp.cleanup()


# One scratch wallet for the suites that drive the console itself: created once through
# the program, with its background-mining choice settled so that opening asks nothing.
SCRATCH_PASSWORD = "pw"


def make_wallet(binary, directory, name="w"):
    """One start: the new wallet runs the setting as its one-shot command (which asks the
    password on the input). The smallest subaddress table keeps each later opening cheap;
    no case here looks past the main address."""
    path = os.path.join(directory, name)
    env = dict(os.environ)
    env.pop("PELLAR_LOGS", None)
    log = os.path.join(directory, "make.log")
    p = subprocess.run([binary, "--generate-new-wallet=" + path, "--mnemonic-language=English",
                        "--subaddress-lookahead=1:1", "--log-file=" + log, "--password=" + SCRATCH_PASSWORD,
                        "--offline", "set", "setup-background-mining", "0"],
                       input=(SCRATCH_PASSWORD + "\n").encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=env, timeout=600)
    if p.returncode != 0 or not os.path.exists(path + ".keys"):
        raise RuntimeError("could not create the scratch wallet: " + p.stdout.decode() + p.stderr.decode())
    if "Error" in p.stdout.decode():
        raise RuntimeError("could not settle background mining: " + p.stdout.decode() + p.stderr.decode())
    return path


def open_args(path):
    return ["--wallet-file=" + path, "--password=" + SCRATCH_PASSWORD, "--offline"]


class shared_wallet:
    """Created on first use, removed at exit of the suite."""

    def __init__(self):
        self.tmp = None
        self.path = None

    def args(self, binary):
        if self.path is None:
            self.tmp = tempfile.TemporaryDirectory()
            self.path = make_wallet(binary, self.tmp.name)
        return open_args(self.path)

    def copy_args(self, binary, directory):
        """Arguments that open a copy of the wallet made in the directory (free of the
        lock a program on the shared one holds)."""
        self.args(binary)
        for suffix in ("", ".keys"):
            shutil.copy2(self.path + suffix, directory)
        return open_args(os.path.join(directory, os.path.basename(self.path)))

    def cleanup(self):
        if self.tmp:
            self.tmp.cleanup()


def one_shot(binary, argv, answers, cwd, env, timeout=600):
    """Exit status and the non-empty lines a one-shot run printed after the start-up banner
    (between two rows of stars), with the typed answers on its standard input."""
    p = subprocess.run([binary] + argv, env=env, cwd=cwd, input=answers.encode(), stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=timeout)
    out = clean(p.stdout.decode())
    stars = [m.end() for m in re.finditer(r"^\*{20,}\n", out, re.M)]
    body = out[stars[1]:] if len(stars) >= 2 else out
    return p.returncode, [line for line in body.split("\n") if line.strip()]


def check_one_shot_table(case, run, table):
    """Rows (words, typed answers, exit status, start of the first line or None for no line,
    error line or not): run(words, answers) gives the status and the lines of one_shot. A
    command that nothing confirmed fails without an error line."""
    for words, answers, status, first, error in table:
        with case.subTest(words=words, answers=answers):
            code, lines = run(words, answers)
            if first is None:
                case.assertEqual(lines, [])
            else:
                case.assertTrue(lines and lines[0].startswith(first), (first, lines))
            case.assertEqual(code, status, lines)
            # An answer typed into a pipe ends no line: the next text follows the question.
            case.assertEqual(any("Error: " in line for line in lines), error, lines)
