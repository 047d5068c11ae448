"""The test node as a child process: started on a loopback port (0: one the node picks)
and known by the first line it prints, asked through the one JSON-RPC client, and stopped
by one rule: SIGTERM, then a bounded wait; a node that is still running after it is killed
and fails the test. A test case that owns the nodes it starts, in a folder of its own."""
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from . import rpc

# Hang guards, far above what a loaded two-core machine needs: the node itself gives up an
# orderly stop after 120 s and exits.
START_WAIT = 600
STOP_WAIT = 600


def first_line(proc, wait):
    """The first line the process prints, read byte by byte so that nothing after it is
    taken from the pipe; None when the process closes its output or `wait` seconds pass."""
    fd = proc.stdout.fileno()
    line = b""
    deadline = time.monotonic() + wait
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            return None
        piece = os.read(fd, 1)
        if not piece:
            return None
        line += piece
    return line.decode(errors="replace").strip()


class port_process:
    """A program that prints its port as its first line on standard output and stops on
    SIGTERM. Standard error goes to log_path when given, else nowhere."""
    what = "the node"
    start_wait = START_WAIT
    stop_wait = STOP_WAIT

    def __init__(self, argv, log_path=None, env=None, preexec_fn=None, call_timeout=rpc.CALL_TIMEOUT):
        self.log_path = log_path
        self.err = open(log_path, "ab") if log_path else None
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                     stderr=self.err if self.err else subprocess.DEVNULL, env=env,
                                     preexec_fn=preexec_fn)
        self.pid = self.proc.pid
        line = first_line(self.proc, self.start_wait)
        if line is None or not line.isdigit():
            if self.proc.poll() is None:
                self.proc.kill()
            self.proc.wait()
            self._close()
            raise RuntimeError("%s did not start (%s, first line %r)%s" % (
                self.what, self.proc.returncode, line, "; see " + log_path if log_path else ""))
        self.port = int(line)
        self.url = "http://127.0.0.1:%d" % self.port
        self.client = rpc.client(self.port, timeout=call_timeout)

    def _close(self):
        self.proc.stdout.close()
        if self.err:
            self.err.close()

    def stop(self):
        """SIGTERM must stop the process within stop_wait seconds; one that does not is
        killed and fails the caller. Its exit status."""
        try:
            if self.proc.poll() is None:
                self.proc.send_signal(signal.SIGTERM)
                try:
                    self.proc.wait(timeout=self.stop_wait)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
                    self.proc.wait()
                    raise AssertionError("%s did not stop on SIGTERM within %d s" % (self.what, self.stop_wait))
        finally:
            self._close()
        return self.proc.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    # The client's calls, on this process's port.
    def post(self, path, body, content_type="application/json", timeout=None, connection=None):
        return self.client.post(path, body, content_type, timeout, connection)

    def json(self, path, request, timeout=None):
        return self.client.json(path, request, timeout)

    def rpc(self, method, params=None, timeout=None):
        return self.client.rpc(method, params, timeout)

    def result(self, method, params=None, timeout=None):
        return self.client.result(method, params, timeout)


class daemon_standin(port_process):
    """tavrel-daemon-standin on a scenario file, with extra arguments after its own; every
    request it gets lands in the record file."""
    what = "the daemon stand-in"

    def __init__(self, binary, scenario, record, *extra, **kwargs):
        self.scenario = scenario
        self.record = record
        super().__init__([binary, "--scenario", scenario, "--record", record] + list(extra), **kwargs)
        self.address = "127.0.0.1:%d" % self.port


class bitmessage_standin(port_process):
    """The Bitmessage stand-in (a Python script) on a free loopback port with its record in
    the folder, extra arguments after its own; its standard error in the folder too."""
    what = "the Bitmessage stand-in"

    def __init__(self, script, directory, *extra):
        self.record = os.path.join(directory, "bitmessage.jsonl")
        super().__init__(["/usr/bin/python3", script, "--port", "0", "--record", self.record] + list(extra),
                         log_path=os.path.join(directory, "bitmessage.stderr"))
        self.url = "http://127.0.0.1:%d/" % self.port


class node(port_process):
    """tavrel-testnode over the data folder, with extra arguments after its own."""

    def __init__(self, binary, data_dir, *extra, port=0, **kwargs):
        self.data_dir = data_dir
        super().__init__([binary, "--data-dir", data_dir, "--rpc-port", str(port)] + list(extra), **kwargs)

    def height(self):
        return self.result("get_info")["height"]

    def mine_blocks(self, count, address, prev_block=None):
        """The answer of "testnode_mine_blocks" (new height, block ids, reorganized)."""
        params = {"count": count, "address": address}
        if prev_block:
            params["prev_block"] = prev_block
        return self.result("testnode_mine_blocks", params)

    def mine(self, count, address):
        """Mines count blocks to address; the new height."""
        return self.mine_blocks(count, address)["height"]

    def send(self, tx_hex):
        return self.json("/sendrawtransaction", {"tx_as_hex": tx_hex, "do_not_relay": False})


def stop_all(processes):
    """Stops every one of them by the rule (None entries skipped); then fails with the first
    that did not stop."""
    failure = None
    for p in processes:
        try:
            if p is not None:
                p.stop()
        except AssertionError as e:
            failure = failure or e
    if failure:
        raise failure


class node_case(unittest.TestCase):
    """The nodes a case starts are stopped after it (by the one rule), in a folder made
    for the case; make_node(folder, ...) says how a node starts."""
    folder_prefix = "testnode-"

    def make_node(self, directory, *args, **kwargs):
        raise NotImplementedError

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix=self.folder_prefix)
        self.nodes = []

    def tearDown(self):
        try:
            stop_all(self.nodes)
        finally:
            shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, *args, **kwargs):
        n = self.make_node(self.dir, *args, **kwargs)
        self.nodes.append(n)
        return n

    def stop(self, n):
        self.nodes.remove(n)
        self.assertEqual(0, n.stop())
