"""The one JSON-RPC (and plain JSON-over-HTTP) client of the functional suites: a request
to 127.0.0.1 on a port, one connection per call unless the caller brings its own."""
import http.client
import json

# Hang guard for one call; a node under sanitizers on a loaded machine mines 80 blocks in
# far less.
CALL_TIMEOUT = 900


class refused(AssertionError):
    """A JSON-RPC reply without a "result": the method refused the call."""

    def __init__(self, method, reply):
        super().__init__("%s refused: %s" % (method, reply.get("error", reply)))
        self.method = method
        self.reply = reply


class client:
    def __init__(self, port, host="127.0.0.1", timeout=CALL_TIMEOUT):
        self.host = host
        self.port = port
        self.timeout = timeout

    def connect(self, timeout=None):
        """A connection of its own, for callers that send several requests on one."""
        return http.client.HTTPConnection(self.host, self.port, timeout=timeout or self.timeout)

    def post(self, path, body, content_type="application/json", timeout=None, connection=None):
        """(status, body bytes) of one POST; body is bytes as sent."""
        c = connection or self.connect(timeout)
        try:
            c.request("POST", path, body=body, headers={"Content-Type": content_type})
            reply = c.getresponse()
            return reply.status, reply.read()
        finally:
            if connection is None:
                c.close()

    def json(self, path, request, timeout=None):
        """The JSON answer of path to request (an object to encode, or bytes as sent); an
        answer other than 200 fails the caller."""
        body = request if isinstance(request, (bytes, bytearray)) else json.dumps(request).encode()
        status, data = self.post(path, body, timeout=timeout)
        if status != 200:
            raise AssertionError("%s answered %d: %r" % (path, status, data[:200]))
        return json.loads(data)

    def rpc(self, method, params=None, timeout=None):
        """The whole JSON-RPC reply (its "result" or its "error")."""
        envelope = {"jsonrpc": "2.0", "id": "0", "method": method, "params": params or {}}
        return self.json("/json_rpc", envelope, timeout)

    def result(self, method, params=None, timeout=None):
        """The reply's "result"; a reply without one raises `refused`."""
        reply = self.rpc(method, params, timeout)
        if "result" not in reply:
            raise refused(method, reply)
        return reply["result"]
