#!/usr/bin/python3
"""The test node as a process under traffic on loopback: chain reads polled while it
mines, many short connections, idle and slow connections, large bodies, malformed
JSON-RPC calls, and its own miner's first block. Every loop is bounded in count and
time; a hang shows as a socket timeout, never as a test that waits forever.

usage: node_load_test.py <tavrel-testnode> <spend_maker> <case>
"""
import json
import os
import resource
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from framework import node as node_process  # noqa: E402

NODE = SPEND_MAKER = None
MIB = 1024 * 1024
# Hang guards only: far above what a loaded machine needs for one call.
CALL_TIMEOUT = 120


def status_value(pid, name):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    raise RuntimeError("no %s in the status of %d" % (name, pid))


def rss_bytes(pid):
    return status_value(pid, "VmRSS") * 1024


def map_count(pid):
    with open("/proc/%d/maps" % pid) as f:
        return sum(1 for _ in f)


def thread_count(pid):
    return len(os.listdir("/proc/%d/task" % pid))


def connection_threads(pid):
    """The node's threads that serve connections (named so by the node)."""
    count = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                count += f.read().strip() == "connection"
        except (FileNotFoundError, ProcessLookupError):
            pass  # ended while being read
    return count


def connection_threads_ended(pid, timeout=60):
    """Waits until no connection thread is left (one ends a second after its last
    connection); bounded, the checks after it judge."""
    deadline = time.monotonic() + timeout
    while connection_threads(pid) and time.monotonic() < deadline:
        time.sleep(0.05)


def open_descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def read_reply(sock):
    """One HTTP reply from a raw socket: (status line, body); up to EOF when it has no length."""
    data = b""
    while b"\r\n\r\n" not in data:
        piece = sock.recv(65536)
        if not piece:
            return data.split(b"\r\n", 1)[0].decode(errors="replace"), b""
        data += piece
    head, body = data.split(b"\r\n\r\n", 1)
    length = None
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while length is None or len(body) < length:
        piece = sock.recv(65536)
        if not piece:
            break
        body += piece
    return head.split(b"\r\n", 1)[0].decode(), body


def closed_by_peer(sock, timeout):
    """True when the peer closes within timeout (EOF or reset), whatever else it sends."""
    sock.settimeout(timeout)
    try:
        while sock.recv(65536):
            pass
        return True
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


class node(node_process.node):
    def __init__(self, directory, extra=(), descriptors=None):
        self.dir = directory
        env = dict(os.environ)
        # AddressSanitizer keeps freed blocks in a quarantine of 256 MiB by default; a small
        # one lets the resident size show what the node itself keeps.
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=8").lstrip(":")

        def limit():
            if descriptors:
                hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
                resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, hard))

        super().__init__(NODE, os.path.join(directory, "data"), *extra,
                         log_path=os.path.join(directory, "node.stderr"), env=env, preexec_fn=limit,
                         call_timeout=CALL_TIMEOUT)

    def connect(self, timeout=CALL_TIMEOUT):
        return socket.create_connection(("127.0.0.1", self.port), timeout=timeout)


def address():
    out = subprocess.run([SPEND_MAKER, "address", "71"], stdout=subprocess.PIPE, check=True, timeout=600)
    return out.stdout.decode().strip()


class case(node_process.node_case):
    folder_prefix = "testnode-load-"
    make_node = node


class info_while_mining(case):
    def test_get_info_polled_while_200_blocks_are_mined(self):
        n = self.start()
        payee = address()
        done = threading.Event()
        polls, errors = [], []

        def poll():
            try:
                while not done.is_set():
                    polls.append(n.json("/get_info", {})["height"])
            except Exception as e:
                errors.append(repr(e))

        pollers = [threading.Thread(target=poll) for _ in range(2)]
        for t in pollers:
            t.start()
        try:
            mined = n.rpc("testnode_mine_blocks", {"count": 200, "address": payee}, timeout=600)
        finally:
            done.set()
            for t in pollers:
                t.join()
        self.assertEqual([], errors)
        self.assertEqual(201, mined["result"]["height"])
        self.assertGreater(len(polls), 0)
        self.assertEqual(201, n.height())
        self.stop(n)


class sequential_connections(case):
    COUNT = 50000
    # Connections open at once, so that each takes a thread of its own; the threads end
    # once no connection comes for a second.
    BURSTS, BURST = 4, 400

    def test_50000_short_connections(self):
        n = self.start()
        request = (b"POST /get_public_nodes HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n"
                   b"Connection: close\r\n\r\n{}")
        maps_before = map_count(n.pid)
        for i in range(self.COUNT):
            with n.connect() as s:
                s.sendall(request)
                status, _ = read_reply(s)
            if status != "HTTP/1.1 200 OK":
                self.fail("connection %d: %r" % (i, status))
        for burst in range(self.BURSTS):
            # The threads of earlier connections end first, so that every connection of the
            # burst needs a new one.
            connection_threads_ended(n.pid)
            threads_before = thread_count(n.pid)
            sockets = [n.connect() for _ in range(self.BURST)]
            try:
                # Each open connection holds a thread of the node until its request comes
                # (well within the node's idle timeout).
                deadline = time.time() + 60
                while thread_count(n.pid) < threads_before + self.BURST and time.time() < deadline:
                    time.sleep(0.05)
                self.assertGreaterEqual(thread_count(n.pid), threads_before + self.BURST)
                for s in sockets:
                    s.sendall(request)
                for i, s in enumerate(sockets):
                    status, _ = read_reply(s)
                    if status != "HTTP/1.1 200 OK":
                        self.fail("burst %d, connection %d: %r" % (burst, i, status))
            finally:
                for s in sockets:
                    s.close()
        # Finished connection threads are reclaimed: no stack per past connection.
        connection_threads_ended(n.pid)
        deadline = time.monotonic() + 60
        while map_count(n.pid) - maps_before >= 2000 and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertLess(map_count(n.pid) - maps_before, 2000)
        self.assertEqual(1, n.height())
        self.stop(n)


class idle_connections(case):
    def test_300_idle_connections_then_a_call(self):
        # The descriptor limit of a default session.
        n = self.start(descriptors=1024)
        idle = [n.connect() for _ in range(300)]
        try:
            self.assertEqual(1, n.height())
            self.assertLess(open_descriptors(n.pid), 1024 - 100)
        finally:
            for s in idle:
                s.close()
        self.stop(n)


class connection_limits(case):
    CAP = 6

    def test_cap_refusal_eviction_and_timeouts(self):
        n = self.start(["--rpc-max-connections", str(self.CAP), "--rpc-idle-timeout", "3",
                        "--rpc-request-timeout", "2"])
        head = b"POST /get_info HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n"

        # Every slot busy in the middle of a request: the next connection is told why.
        busy = [n.connect() for _ in range(self.CAP)]
        for s in busy:
            s.sendall(head)
        time.sleep(0.5)
        with n.connect() as s:
            status, body = read_reply(s)
        self.assertEqual("HTTP/1.1 503 Service Unavailable", status)
        self.assertIn(b"too many open connections", body)

        # A client that sends a byte now and then is still cut at the request timeout.
        started = time.time()
        trickle_done = threading.Event()

        def trickle():
            while not trickle_done.wait(0.3):
                for s in busy:
                    try:
                        s.send(b"X")
                    except OSError:
                        pass

        t = threading.Thread(target=trickle)
        t.start()
        try:
            for s in busy:
                self.assertTrue(closed_by_peer(s, 60), "a slow request is cut")
        finally:
            trickle_done.set()
            t.join()
            for s in busy:
                s.close()
        self.assertGreaterEqual(time.time() - started, 1.0, "not before the request timeout")

        # An idle connection is closed at the idle timeout.
        with n.connect() as s:
            self.assertTrue(closed_by_peer(s, 60))

        # With every slot idle, a new call takes the place of the longest-idle one.
        idle = [n.connect() for _ in range(self.CAP)]
        try:
            time.sleep(1.5)
            self.assertEqual(1, n.height())
            self.assertTrue(closed_by_peer(idle[0], 60))
        finally:
            for s in idle:
                s.close()
        self.stop(n)


class large_bodies(case):
    # What the node may keep past its size before the bodies: its own caches and the
    # allocator's, and under AddressSanitizer the 8 MiB quarantine the node is given. Only a
    # node built without the sanitizers holds the blocks its allocator setting gives back.
    MARGIN = 24 * MIB

    def test_twelve_60_mb_bodies(self):
        n = self.start()
        self.assertEqual(1, n.height())
        connection_threads_ended(n.pid)
        start = rss_bytes(n.pid)
        body = b"\0" * (60 * MIB)
        c = n.client.connect()
        # Every other body on a connection of its own: the kept one's thread and another.
        for i in range(12):
            status, reply = n.post("/get_info", body, connection=None if i % 2 else c)
            self.assertEqual(200, status)
            self.assertEqual("Failed to parse request", json.loads(reply)["status"])
        # The bodies went through: the node was at least one body larger meanwhile.
        self.assertGreater(status_value(n.pid, "VmHWM") * 1024, start + 60 * MIB)
        c.close()
        self.assertEqual(1, n.height())
        connection_threads_ended(n.pid)
        grown = rss_bytes(n.pid) - start
        self.assertLess(grown, self.MARGIN, "resident size %d MiB above the start once the bodies are gone"
                        % (grown // MIB))
        self.stop(n)


class malformed_calls(case):
    def test_each_malformed_call_gets_an_error_reply(self):
        n = self.start()
        rows = (
            ({"jsonrpc": "2.0", "id": 7, "method": 5}, -32600),
            ({"jsonrpc": "2.0", "id": 7, "method": ["get_info"]}, -32600),
            ({"jsonrpc": "2.0", "id": 7, "method": {"name": "get_info"}}, -32600),
            ({"jsonrpc": "2.0", "id": 7, "method": None}, -32600),
            ({"jsonrpc": "2.0", "id": 7, "method": True}, -32600),
            ({"jsonrpc": "2.0", "id": 7}, -32600),
            ({"jsonrpc": "2.0", "id": 7, "method": "get_info", "params": 5}, -32602),
            ({"jsonrpc": "2.0", "id": 7, "method": "get_info", "params": "x"}, -32602),
            ({"jsonrpc": "2.0", "id": 7, "method": "get_info", "params": [1]}, -32602),
            ({"jsonrpc": "2.0", "id": 7, "method": "no_such_method"}, -32601),
        )
        for call, code in rows:
            with self.subTest(call=call):
                reply = n.json("/json_rpc", call)
                self.assertEqual(code, reply["error"]["code"], reply)
                self.assertEqual(7, reply["id"])
                self.assertNotIn("result", reply)
        status, data = n.post("/json_rpc", b"[1, 2")
        self.assertEqual(-32700, json.loads(data)["error"]["code"])
        self.assertEqual(1, n.rpc("get_info")["result"]["height"])
        self.stop(n)


class miner_first_block(case):
    def test_start_mining_finds_blocks_soon_and_small(self):
        n = self.start()
        self.assertEqual("OK", n.json("/start_mining", {"miner_address": address(), "threads_count": 1})["status"])
        started = time.time()
        # Ten times and more what a loaded machine needs.
        deadline = started + 120
        peak = 0
        while n.height() < 3 and time.time() < deadline:
            peak = max(peak, rss_bytes(n.pid))
            time.sleep(0.2)
        took = time.time() - started
        self.assertEqual("OK", n.json("/stop_mining", {})["status"])
        self.assertGreaterEqual(n.height(), 3, "two blocks within %.0f s" % took)
        # Without the full dataset (over 2 GiB) the node stays small.
        self.assertLess(peak, 1024 * MIB)
        self.stop(n)


if __name__ == "__main__":
    NODE, SPEND_MAKER = (os.path.abspath(a) for a in sys.argv[1:3])
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
