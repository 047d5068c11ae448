"""The test node as a child process, shared by the process suites: started on a free
loopback port (the first line it prints), stopped by SIGTERM, and a test case that owns
the nodes it starts in a folder of its own. Imports nothing beyond the standard library.
"""
import shutil
import signal
import subprocess
import tempfile
import unittest


class node_process:
    # Hang guard for SIGTERM, far above what a loaded machine needs.
    stop_wait = 600

    def __init__(self, args, log_path, env=None, preexec_fn=None):
        self.log_path = log_path
        self.err = open(log_path, "ab")
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=self.err, env=env, preexec_fn=preexec_fn)
        line = self.proc.stdout.readline().decode().strip()
        if not line.isdigit():
            self.proc.wait(timeout=60)
            self.proc.stdout.close()
            self.err.close()
            raise RuntimeError("the node did not start (%s); see %s" % (self.proc.returncode, log_path))
        self.port = int(line)
        self.pid = self.proc.pid

    def stop(self):
        """SIGTERM must stop the node; a node that ignores it is killed and reported."""
        try:
            if self.proc.poll() is None:
                self.proc.send_signal(signal.SIGTERM)
                try:
                    self.proc.wait(timeout=self.stop_wait)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
                    self.proc.wait()
                    raise AssertionError("the node did not stop on SIGTERM")
        finally:
            self.proc.stdout.close()
            self.err.close()
        return self.proc.returncode


class node_case(unittest.TestCase):
    """The nodes a case starts are stopped after it, in a folder made for the case."""
    folder_prefix = "testnode-"

    def make_node(self, directory, *args, **kwargs):
        raise NotImplementedError

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix=self.folder_prefix)
        self.nodes = []

    def tearDown(self):
        for n in self.nodes:
            n.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, *args, **kwargs):
        n = self.make_node(self.dir, *args, **kwargs)
        self.nodes.append(n)
        return n

    def stop(self, n):
        self.nodes.remove(n)
        self.assertEqual(0, n.stop())
