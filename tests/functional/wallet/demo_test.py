"""scripts/demo in a temporary HOME: it ends with a non-zero balance, leaves no node and no
folder behind (unless --keep), touches nothing in HOME, and an interrupt midway still
stops the node and removes the folder.

usage: demo_test.py SCRIPT BUILD_DIR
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

SCRIPT = None
BUILD = None
ANSI = re.compile(r"\x1b\[[0-9;]*m")


def node_pids(folder):
    """Test nodes whose command line names folder."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if any(a.endswith(b"tavrel-testnode") for a in args) and any(folder.encode() in a for a in args):
            pids.append(int(entry))
    return pids


def snapshot(tree):
    out = []
    for root, dirs, files in os.walk(tree):
        for name in dirs + files:
            out.append(os.path.relpath(os.path.join(root, name), tree))
    return sorted(out)


class demo(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="tavrel-demo-home-")
        self.tmp = tempfile.mkdtemp(prefix="tavrel-demo-tmp-")
        self.env = dict(os.environ)
        self.env.update({"HOME": self.home, "TMPDIR": self.tmp, "TAVREL_BUILD_DIR": BUILD,
                         "TAVREL_DEMO_BLOCKS": "20"})
        self.home_before = snapshot(self.home)

    def tearDown(self):
        for pid in node_pids(self.tmp):
            os.kill(pid, signal.SIGKILL)
        shutil.rmtree(self.home, ignore_errors=True)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_demo(self, *args):
        return subprocess.run([SCRIPT] + list(args), env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=1200)

    def check_balance(self, out):
        text = ANSI.sub("", out)
        m = re.search(r"^Balance: ([0-9.]+), unlocked balance: ([0-9.]+)", text, re.M)
        self.assertIsNotNone(m, text)
        self.assertGreater(float(m.group(1)), 0.0, text)
        self.assertIn("Refresh done, blocks received: 20", text)

    def test_runs_and_cleans_up(self):
        r = self.run_demo()
        out = r.stdout.decode()
        self.assertEqual(r.returncode, 0, out + r.stderr.decode())
        self.check_balance(out)
        self.assertEqual(node_pids(self.tmp), [])
        self.assertEqual(os.listdir(self.tmp), [], "the demo folder is removed")
        self.assertEqual(snapshot(self.home), self.home_before, "HOME is left as it was")

    def test_keep_leaves_the_folder(self):
        r = self.run_demo("--keep")
        out = r.stdout.decode()
        self.assertEqual(r.returncode, 0, out + r.stderr.decode())
        self.check_balance(out)
        m = re.search(r"^kept: (.*)$", out, re.M)
        self.assertIsNotNone(m, out)
        folder = m.group(1)
        self.assertTrue(os.path.isdir(folder))
        self.assertTrue(folder.startswith(self.tmp))
        password = os.path.join(folder, "password")
        self.assertEqual(os.stat(password).st_mode & 0o777, 0o600)
        self.assertTrue(os.path.exists(os.path.join(folder, "wallet.keys")))
        self.assertTrue(os.path.isdir(os.path.join(folder, "ringdb")))
        self.assertEqual(node_pids(self.tmp), [])
        self.assertEqual(snapshot(self.home), self.home_before)

    def test_interrupt_midway_stops_the_node(self):
        env = dict(self.env)
        env["TAVREL_DEMO_BLOCKS"] = "400"  # long enough to interrupt while mining
        p = subprocess.Popen([SCRIPT], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             start_new_session=True)
        line = b""
        deadline = time.time() + 300
        while time.time() < deadline:
            line = p.stdout.readline()
            if not line or line.startswith(b"wallet "):
                break
        self.assertTrue(line.startswith(b"wallet "), line)
        self.assertEqual(len(node_pids(self.tmp)), 1)
        os.killpg(p.pid, signal.SIGINT)  # as Ctrl-C at a terminal
        p.communicate(timeout=120)
        self.assertNotEqual(p.returncode, 0)
        self.assertEqual(node_pids(self.tmp), [])
        self.assertEqual(os.listdir(self.tmp), [])

    def test_a_failure_midway_stops_the_node(self):
        env = dict(self.env)
        env["TAVREL_DEMO_BLOCKS"] = "not-a-number"  # the node refuses the mining request
        r = subprocess.run([SCRIPT], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
        self.assertNotEqual(r.returncode, 0)
        self.assertEqual(node_pids(self.tmp), [])
        self.assertEqual(os.listdir(self.tmp), [])


if __name__ == "__main__":
    SCRIPT, BUILD = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
