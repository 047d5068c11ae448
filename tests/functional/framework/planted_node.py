#!/usr/bin/python3
"""A stand-in for the test node in the framework's own test: takes the node's
"--data-dir" and "--rpc-port", serves a JSON-RPC method "echo" (its params back as the
result; every other method is refused) on loopback, prints its port first and writes it
to data-dir/port. It notes each SIGTERM in data-dir/signals, and then ends or, with
"--ignore-sigterm", goes on. "--no-port" exits with status 3 before printing anything;
"--silent" prints nothing and waits."""
import argparse
import http.server
import json
import os
import signal
import sys
import time


class handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_POST(self):
        request = json.loads(self.rfile.read(int(self.headers.get("Content-Length", "0"))))
        if self.path != "/json_rpc":
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if request.get("method") == "echo":
            reply = {"jsonrpc": "2.0", "id": request.get("id"), "result": request.get("params")}
        else:
            reply = {"jsonrpc": "2.0", "id": request.get("id"),
                     "error": {"code": -32601, "message": "Method not found"}}
        body = json.dumps(reply).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--data-dir", required=True)
    p.add_argument("--rpc-port", type=int, default=0)
    p.add_argument("--ignore-sigterm", action="store_true")
    p.add_argument("--no-port", action="store_true")
    p.add_argument("--silent", action="store_true")
    a = p.parse_args()
    os.makedirs(a.data_dir, exist_ok=True)
    if a.no_port:
        sys.exit(3)
    if a.silent:
        while True:
            time.sleep(60)

    def on_term(signum, frame):
        with open(os.path.join(a.data_dir, "signals"), "a") as f:
            f.write("TERM\n")
        if not a.ignore_sigterm:
            sys.exit(0)

    signal.signal(signal.SIGTERM, on_term)
    server = http.server.HTTPServer(("127.0.0.1", a.rpc_port), handler)
    port = server.server_address[1]
    with open(os.path.join(a.data_dir, "port"), "w") as f:
        f.write("%d\n" % port)
    sys.stdout.write("%d\n" % port)
    sys.stdout.flush()
    server.serve_forever(poll_interval=0.1)


if __name__ == "__main__":
    main()
