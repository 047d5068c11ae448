"""A forwarding proxy in front of the test node that can hold chosen paths back (for a
refresh that must still be running when the test acts), divert them to a scripted daemon,
or spoil their replies; and a byte forwarder that can stall a link whatever it carries
(a TLS handshake included)."""
import http.client
import http.server
import re
import select
import socket
import sys
import threading
import time
import urllib.error
import urllib.request


class hangup_tolerant_server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A client that stopped waiting for a late reply is no fault of the proxy's.
        if isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            return
        super().handle_error(request, client_address)


class slow_proxy:
    """Forwards every request to the node; requests for a path in `held` wait `delay`
    seconds first, and from hold() until release() wait for the release as well (`holding`
    counts those waiting; hold(every=True) holds every request, as a stalled link does, but
    the first `let_through` of them, and stalled() says whether no reply to a request has gone
    back since, but those; hold_connection() holds only the connection of the next request); with
    `slow_every` set every request waits `delay` (a slow link that still answers); with
    `close_each` set every reply closes its connection; and the next `divert_count` requests for `divert_path` go to
    `divert_port` (a scripted daemon) instead, once `divert_after` of them have gone to
    the node. Every JSON-RPC call of the method `divert_method` goes to `divert_port` too.
    The next `spoiled` requests for `spoil_path` reach the node, but their replies are cut
    before a byte goes back ("cut"), cut halfway through the body ("truncate"), held
    `spoil_hold` seconds and then cut ("hold"), or replaced by a gateway's "504 Gateway
    Time-out" ("gateway"), by a 200 whose body does not parse ("garbage") or by a 200 whose
    status is empty ("empty_status"); with "drop"
    the request is read whole, never forwarded, and cut after `spoil_hold` seconds.
    `spoil_before` and `spoil_after`, when given, are called just before a spoiled request
    would be forwarded and just after its reply came back. The bodies the node answered
    "OK" to on `spoil_path` are counted in `taken`. The requested paths are listed in `paths`,
    and in `calls` as (path, JSON-RPC method or None). With `divert_once` set, requests for
    `divert_path` go to the node until a JSON-RPC call of that method follows one of them.
    With `divert_method_until` set, the calls of `divert_method` go to the node again from the
    first request for that path on."""

    def __init__(self, node_port, held=(), delay=0.0):
        self.held = set(held)
        self.delay = delay
        self.slow_every = False
        self.close_each = False
        # Cleared by hold(): requests for a held path then wait until release().
        self.released = threading.Event()
        self.released.set()
        # Set by hold(every=True): until release() no request passes.
        self.hold_every = False
        # How many requests wait for release() now.
        self.holding = 0
        # Set by hold(every=True, let_through=n): so many requests still pass first, and how
        # many did.
        self.let_through = 0
        self.let_through_used = 0
        # Set by hold_connection(): the connection of the next request, and every request on
        # it, waits for release(); other connections pass.
        self.hold_next_connection = False
        self.held_connection = None
        # How many connections the proxy has taken: one that never sends a whole request
        # (a TLS greeting, which it cannot read) is counted too.
        self.connections = 0
        # Replies begun to what the wallet asked, and their count at the last hold().
        self.answered = 0
        self.answered_at_hold = 0
        self.paths = []
        self.divert_path = None
        self.divert_port = None
        self.divert_count = 0
        self.divert_after = 0
        self.divert_method = None
        self.divert_once = None
        self.divert_seen = False
        self.divert_method_until = None
        self.calls = []
        self.spoil_path, self.spoil_mode, self.spoiled, self.spoil_hold = None, None, 0, 0.0
        self.spoil_before = self.spoil_after = None
        self.taken = 0
        self.lock = threading.Lock()
        outer = self

        class handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def setup(self):
                super().setup()
                with outer.lock:
                    outer.connections += 1

            def handle_one_request(self):
                try:
                    super().handle_one_request()
                except (BrokenPipeError, ConnectionResetError):
                    # The wallet gave up on the request (a Ctrl-C on a held link): nobody
                    # reads the reply.
                    self.close_connection = True

            def send_response(self, *args, **kwargs):
                # The server's own refusal of what does not read as a request (the wallet's
                # TLS greeting, which makes it speak plain HTTP) carries nothing of the node.
                if not getattr(self, "refusing", False):
                    with outer.lock:
                        outer.answered += 1
                super().send_response(*args, **kwargs)

            def send_error(self, *args, **kwargs):
                self.refusing = True
                try:
                    super().send_error(*args, **kwargs)
                finally:
                    self.refusing = False

            def do_POST(self):
                self.forward("POST")

            def do_GET(self):
                self.forward("GET")

            def forward(self, method):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length) if length else None
                outer.paths.append(self.path)
                called = None
                if self.path == "/json_rpc" and body:
                    m = re.search(rb'"method"\s*:\s*"([^"]*)"', body)
                    called = m.group(1).decode() if m else None
                outer.calls.append((self.path, called))
                # Decided under the lock that hold() takes: a request either waits and is
                # counted in `holding`, or goes on.
                with outer.lock:
                    if outer.hold_next_connection:
                        outer.hold_next_connection = False
                        outer.held_connection = self
                    waits = ((self.path in outer.held or outer.hold_every or outer.held_connection is self)
                             and not outer.released.is_set())
                    if waits and outer.hold_every and outer.let_through > 0:
                        outer.let_through -= 1
                        outer.let_through_used += 1
                        waits = False
                    outer.holding += waits
                if waits:
                    outer.released.wait()
                    with outer.lock:
                        outer.holding -= 1
                if (self.path in outer.held or outer.slow_every) and outer.delay:
                    time.sleep(outer.delay)
                port = node_port
                with outer.lock:
                    if outer.divert_method_until is not None and self.path == outer.divert_method_until:
                        outer.divert_method = outer.divert_method_until = None
                    if self.path == outer.divert_path:
                        outer.divert_seen = True
                    if outer.divert_once is not None and called == outer.divert_once and outer.divert_seen:
                        outer.divert_once = None
                    if self.path == outer.divert_path and outer.divert_once is not None:
                        pass
                    elif self.path == outer.divert_path and outer.divert_after > 0:
                        outer.divert_after -= 1
                    elif self.path == outer.divert_path and outer.divert_count > 0:
                        outer.divert_count -= 1
                        port = outer.divert_port
                    if outer.divert_method and self.path == "/json_rpc" and body and re.search(
                            rb'"method"\s*:\s*"' + outer.divert_method.encode() + rb'"', body):
                        port = outer.divert_port
                with outer.lock:
                    spoil = outer.spoil_mode if self.path == outer.spoil_path and outer.spoiled > 0 else None
                    if spoil:
                        outer.spoiled -= 1
                    before, after = (outer.spoil_before, outer.spoil_after) if spoil else (None, None)
                if before:
                    before()
                if spoil == "drop":
                    time.sleep(outer.spoil_hold)
                    self.close_connection = True
                    return
                req = urllib.request.Request("http://127.0.0.1:%d%s" % (port, self.path), body, method=method)
                for name in ("Content-Type", "Accept"):
                    if self.headers.get(name):
                        req.add_header(name, self.headers.get(name))
                try:
                    with urllib.request.urlopen(req, timeout=900) as r:
                        status, data, ctype = r.status, r.read(), r.headers.get("Content-Type")
                except urllib.error.HTTPError as e:
                    status, data, ctype = e.code, e.read(), e.headers.get("Content-Type")
                except (urllib.error.URLError, http.client.HTTPException, OSError):
                    # The daemon behind cut its reply: so does the proxy.
                    self.close_connection = True
                    self.send_response(200)
                    self.send_header("Content-Length", "100000")
                    self.end_headers()
                    self.wfile.write(b"\x01\x11\x01")
                    return
                if self.path == outer.spoil_path and re.search(rb'"status"\s*:\s*"OK"', data):
                    with outer.lock:
                        outer.taken += 1
                if after:
                    after()
                if spoil in ("gateway", "garbage", "empty_status"):
                    page = {"gateway": b"<html><body>504 Gateway Time-out</body></html>", "garbage": b"{\"sta",
                            "empty_status": b"{\"status\": \"\"}"}[spoil]
                    self.send_response(504 if spoil == "gateway" else 200)
                    self.send_header("Content-Type", "text/html" if spoil == "gateway" else "application/json")
                    self.send_header("Content-Length", str(len(page)))
                    self.end_headers()
                    self.wfile.write(page)
                    return
                if spoil:
                    self.close_connection = True
                    if spoil == "hold":
                        time.sleep(outer.spoil_hold)
                    elif spoil == "truncate":
                        self.send_response(status)
                        self.send_header("Content-Length", str(len(data)))
                        self.end_headers()
                        self.wfile.write(data[:len(data) // 2])
                    return
                self.send_response(status)
                if ctype:
                    self.send_header("Content-Type", ctype)
                if outer.close_each:
                    self.send_header("Connection", "close")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        self.server = hangup_tolerant_server(("127.0.0.1", 0), handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def hold(self, every=False, let_through=0):
        with self.lock:
            self.hold_every = every
            self.let_through, self.let_through_used = let_through, 0
            self.released.clear()
            self.answered_at_hold = self.answered

    def hold_connection(self):
        """Holds the connection that the next request comes on, as a TCP connection that
        died would: that request and every later one on it wait for release(); a new
        connection passes."""
        with self.lock:
            self.hold_next_connection = True
            self.held_connection = None
            self.released.clear()

    def stalled(self):
        """Whether no reply has gone back to the wallet since the last hold(), but those to
        the requests it let through."""
        with self.lock:
            return self.answered - self.answered_at_hold <= self.let_through_used

    def release(self):
        with self.lock:
            self.hold_every = False
            self.let_through = 0
            self.hold_next_connection = False
            self.held_connection = None
            self.released.set()

    def divert(self, path, port, count, after=0, method=None, once=None, method_until=None):
        with self.lock:
            self.divert_path, self.divert_port, self.divert_count = path, port, count
            self.divert_after, self.divert_method, self.divert_once = after, method, once
            self.divert_method_until = method_until
            self.divert_seen = False

    def spoil(self, path, mode, count, hold=0.0, before=None, after=None):
        with self.lock:
            self.spoil_path, self.spoil_mode, self.spoiled, self.spoil_hold = path, mode, count, hold
            self.spoil_before, self.spoil_after = before, after

    def stop(self):
        self.release()
        self.server.shutdown()
        self.server.server_close()


class stalling_forwarder:
    """Passes TCP connections through to a loopback port byte for byte, so that TLS goes
    through whole. From hold() until release() the link moves nothing: what either side
    sends waits in the forwarder (`holding` counts the connections whose client bytes wait
    now, `given_up` those the client closed while its bytes waited, and stalled() says
    whether no byte went back to a client since hold()). The port is taken at once and
    refuses connections until listen(), as a server not yet up. After drop_next(n) the next n
    connections are accepted and closed at once, as by a restarting proxy (`dropped` counts
    them)."""

    def __init__(self, target_port):
        self.target_port = target_port
        self.lock = threading.Lock()
        self.released = threading.Event()
        self.released.set()
        self.stopping = False
        self.connections = 0
        self.holding = 0
        self.given_up = 0
        self.sent_back = 0
        self.sent_back_at_hold = 0
        self.to_drop = 0
        self.dropped = 0
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.thread = None

    def listen(self):
        self.listener.listen(16)
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                self.connections += 1
                drop = self.to_drop > 0
                if drop:
                    self.to_drop -= 1
                    self.dropped += 1
            if drop:
                client.close()
                continue
            threading.Thread(target=self._serve, args=(client,), daemon=True).start()

    def _serve(self, client):
        node = None
        to_node, to_client = b"", b""
        counted = False
        try:
            while not self.stopping:
                ends = [client] + ([node] if node else [])
                for end in select.select(ends, [], [], 0.05)[0]:
                    data = end.recv(65536)
                    if not data:
                        if counted and end is client:
                            with self.lock:
                                self.given_up += 1
                        return
                    if end is client:
                        to_node += data
                    else:
                        to_client += data
                # Decided under the lock that hold() takes: bytes either wait and are
                # counted, or go on.
                with self.lock:
                    moves = self.released.is_set()
                    if not moves and to_node and not counted:
                        counted = True
                        self.holding += 1
                    if moves and counted:
                        counted = False
                        self.holding -= 1
                    if moves and to_client:
                        self.sent_back += len(to_client)
                if not moves:
                    continue
                if to_node:
                    if node is None:
                        node = socket.create_connection(("127.0.0.1", self.target_port))
                    node.sendall(to_node)
                    to_node = b""
                if to_client:
                    client.sendall(to_client)
                    to_client = b""
        except OSError:
            pass
        finally:
            if counted:
                with self.lock:
                    self.holding -= 1
            for end in (client, node):
                if end:
                    end.close()

    def drop_next(self, count):
        with self.lock:
            self.to_drop += count

    def hold(self):
        with self.lock:
            self.released.clear()
            self.sent_back_at_hold = self.sent_back

    def stalled(self):
        """Whether no byte has gone back to a client since the last hold()."""
        with self.lock:
            return self.sent_back == self.sent_back_at_hold

    def release(self):
        with self.lock:
            self.released.set()

    def stop(self):
        self.stopping = True
        self.release()
        try:
            # Wakes the accept() under way; a socket never listening has none.
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()
        if self.thread:
            self.thread.join(10)
