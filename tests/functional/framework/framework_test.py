#!/usr/bin/python3
"""The framework's own cases, on a planted node (planted_node.py): the port is the one the
node wrote for itself, the client's calls and refusals, the stop rule (SIGTERM ends an
obeying node; one that ignores it is killed and fails the test, also from a case's
tear-down), starts that give no port, wallet runs that really run side by side, and the
stalling forwarder's refusal, hold and release.

usage: framework_test.py
"""
import os
import shutil
import socket
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from framework import node, proxy, rpc, wallet_process  # noqa: E402

PLANTED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "planted_node.py")


class quick_node(node.node):
    # An ignored SIGTERM shows within seconds here; the suites keep the long wait.
    stop_wait = 3
    start_wait = 3


def read(path):
    with open(path) as f:
        return f.read()


def still_running(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


class framework_case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="framework-test-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def data(self, name="node"):
        return os.path.join(self.dir, name)

    def test_port_from_the_first_line_and_the_one_client(self):
        n = quick_node(PLANTED, self.data())
        try:
            self.assertEqual(int(read(os.path.join(self.data(), "port"))), n.port)
            self.assertEqual({"a": [1, "x"]}, n.result("echo", {"a": [1, "x"]}))
            reply = n.rpc("no_such_method")
            self.assertEqual(-32601, reply["error"]["code"])
            with self.assertRaises(rpc.refused) as refusal:
                n.result("no_such_method")
            self.assertIn("no_such_method refused: ", str(refusal.exception))
            with self.assertRaisesRegex(AssertionError, "/elsewhere answered 404"):
                n.json("/elsewhere", {})
            # Several calls on one connection of the caller's.
            c = n.client.connect()
            for i in range(3):
                status, data = n.post("/json_rpc", b'{"id": "0", "method": "echo", "params": %d}' % i, connection=c)
                self.assertEqual((200, i), (status, rpc.json.loads(data)["result"]))
            c.close()
        finally:
            self.assertEqual(0, n.stop())
        self.assertEqual("TERM\n", read(os.path.join(self.data(), "signals")))

    def test_a_node_that_ignores_sigterm_is_killed_and_fails(self):
        n = quick_node(PLANTED, self.data(), "--ignore-sigterm")
        with self.assertRaisesRegex(AssertionError, "did not stop on SIGTERM within 3 s"):
            n.stop()
        self.assertEqual(-9, n.proc.returncode)
        self.assertFalse(still_running(n.pid))
        self.assertEqual("TERM\n", read(os.path.join(self.data(), "signals")))

    def test_a_case_whose_node_ignores_sigterm_fails(self):
        folder = self.dir

        class planted_case(node.node_case):
            def make_node(self, directory, *args):
                return quick_node(PLANTED, os.path.join(folder, "%d" % len(self.nodes)), *args)

            def test_two_nodes(self):
                self.pids = [self.start("--ignore-sigterm").pid, self.start().pid]
                case_pids.extend(self.pids)

        case_pids = []
        result = unittest.TestResult()
        planted_case("test_two_nodes").run(result)
        self.assertFalse(result.wasSuccessful())
        reports = [text for _, text in result.failures + result.errors]
        self.assertEqual(1, len(reports), reports)
        self.assertIn("did not stop on SIGTERM", reports[0])
        # Both were stopped, the one after the failing one too.
        self.assertEqual(2, len(case_pids))
        self.assertEqual([False, False], [still_running(p) for p in case_pids])
        self.assertEqual("TERM\n", read(os.path.join(folder, "1", "signals")))

    def test_stop_all_stops_the_others_and_fails_with_the_first(self):
        deaf = quick_node(PLANTED, self.data("deaf"), "--ignore-sigterm")
        fine = quick_node(PLANTED, self.data("fine"))
        with self.assertRaisesRegex(AssertionError, "did not stop"):
            node.stop_all([deaf, None, fine])
        self.assertEqual(0, fine.proc.returncode)

    def test_starts_without_a_port_line_fail(self):
        for args, returncode in ((["--no-port"], 3), (["--silent"], -9)):
            with self.subTest(args=args):
                log = os.path.join(self.dir, "start.log")
                with self.assertRaisesRegex(RuntimeError, r"the node did not start \(%d, first line None\); see %s"
                                            % (returncode, log)):
                    quick_node(PLANTED, self.data(args[0][2:]), *args, log_path=log)

    def test_side_by_side_runs_at_once(self):
        # Each waits for the other's mark: one after the other would never end.
        def waiter(mine, theirs, text):
            script = "touch %s; i=0; while [ ! -e %s ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done; " \
                     "[ -e %s ] && echo %s" % (mine, theirs, theirs, text)
            return (["sh", "-c", script], self.dir)
        outs = wallet_process.side_by_side([waiter("a", "b", "first"), waiter("b", "a", "second")], dict(os.environ),
                                           timeout=120)
        self.assertEqual(["first\n", "second\n"], outs)

    def test_addresses_of_made_wallets(self):
        printed = "\x1b[1;32mGenerated new wallet: 4Abc9\x1b[0m\r\nView key: 00\r\n"
        self.assertEqual("4Abc9", wallet_process.address_made(printed))
        with self.assertRaisesRegex(AssertionError, "no wallet was made"):
            wallet_process.address_made("Error: failed to generate new wallet\n")

    def test_stalling_forwarder_refuses_holds_and_releases(self):
        echo = socket.socket()
        echo.bind(("127.0.0.1", 0))
        echo.listen(4)

        def serve():
            while True:
                try:
                    c, _ = echo.accept()
                except OSError:
                    return
                with c:
                    while True:
                        data = c.recv(4096)
                        if not data:
                            break
                        c.sendall(data)
        threading.Thread(target=serve, daemon=True).start()
        link = proxy.stalling_forwarder(echo.getsockname()[1])
        try:
            with self.assertRaises(ConnectionRefusedError):
                socket.create_connection(("127.0.0.1", link.port), timeout=30).close()
            link.listen()
            link.hold()

            def wait_for(condition):
                # A hang guard only: each condition holds within moments.
                for _ in range(3000):
                    if condition():
                        return True
                    time.sleep(0.01)
                return False
            held = socket.create_connection(("127.0.0.1", link.port), timeout=60)
            held.sendall(b"\x16held")
            self.assertTrue(wait_for(lambda: link.holding == 1))
            cut = socket.create_connection(("127.0.0.1", link.port), timeout=60)
            cut.sendall(b"cut")
            self.assertTrue(wait_for(lambda: link.holding == 2))
            cut.close()
            self.assertTrue(wait_for(lambda: link.given_up == 1))
            self.assertEqual(1, link.holding)
            self.assertTrue(link.stalled())
            link.release()
            got = b""
            while len(got) < 5:
                got += held.recv(16)
            self.assertEqual(b"\x16held", got)
            self.assertFalse(link.stalled())
            self.assertEqual(0, link.holding)
            held.close()
        finally:
            link.stop()
            echo.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
