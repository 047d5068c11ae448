"""scripts/npm-deps where npm cannot install: against a registry on loopback that refuses the
connection, and one whose TLS certificate npm's certificate authorities do not vouch for (as a
proxy with an authority of its own), it fails and says so: npm's own error lines, then what to
check. Each run has an empty install folder and cache, so that npm has to fetch.

usage: npm_deps_test.py <scripts/npm-deps> [<case> ...]
"""
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import unittest

NPM_DEPS = None
# What the script says after npm's lines, whatever the cause.
ADVICE = ("npm config get cafile", "npm config get strict-ssl", "npm config get registry")
# npm's settings from the environment that would send it elsewhere, or through a proxy.
OUTSIDE = ("npm_config_", "http_proxy", "https_proxy", "all_proxy", "no_proxy")


class refusing_port:
    """A loopback port bound but not listening: a connection to it is refused, and no other
    process can take the port while this holds it."""

    def __enter__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        return "http://127.0.0.1:%d/" % self.sock.getsockname()[1]

    def __exit__(self, *exc):
        self.sock.close()


class untrusted_tls:
    """A loopback TLS server with a self-signed certificate that takes handshakes until told
    to stop."""

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="npm-deps-tls-")
        key, cert = os.path.join(self.folder, "key.pem"), os.path.join(self.folder, "cert.pem")
        made = subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                               "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                               "-keyout", key, "-out", cert], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=120)
        assert made.returncode == 0, "openssl req failed: " + made.stdout.decode(errors="replace")
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(0.5)
        self.handshakes = 0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()
        return "https://127.0.0.1:%d/" % self.listener.getsockname()[1]

    def serve(self):
        while not self.stop.is_set():
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            conn.settimeout(10)
            try:
                with self.context.wrap_socket(conn, server_side=True):
                    pass
            except OSError:
                pass  # npm drops the handshake: what the case wants
            finally:
                conn.close()
            self.handshakes += 1

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join(30)
        self.listener.close()
        shutil.rmtree(self.folder)


class npm_deps_failures(unittest.TestCase):
    def run_against(self, registry):
        folder = tempfile.mkdtemp(prefix="npm-deps-")
        self.addCleanup(shutil.rmtree, folder)
        env = {k: v for k, v in os.environ.items() if not k.lower().startswith(OUTSIDE)}
        env.update(HOME=os.path.join(folder, "home"), TAVREL_NPM_DIR=os.path.join(folder, "oracles"),
                   npm_config_cache=os.path.join(folder, "cache"), npm_config_registry=registry,
                   npm_config_fetch_retries="0", npm_config_fetch_timeout="60000", npm_config_strict_ssl="true",
                   npm_config_update_notifier="false")
        p = subprocess.run([NPM_DEPS], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=240)
        stamp = os.path.exists(os.path.join(folder, "oracles", ".installed"))
        return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace"), stamp

    def test_table(self):
        self.assertTrue(shutil.which("npm"), "npm is missing (scripts/packages.txt)")
        # registry, a line npm gives for its cause
        rows = [
            ("refused connection", refusing_port(), "npm error code ECONNREFUSED"),
            ("untrusted certificate", untrusted_tls(), "npm error code DEPTH_ZERO_SELF_SIGNED_CERT"),
        ]
        for name, registry, cause in rows:
            with self.subTest(name), registry as url:
                code, out, err, stamp = self.run_against(url)
                self.assertNotEqual(code, 0, err)
                self.assertEqual(out, "", "the errors go to standard error")
                self.assertFalse(stamp, "a failed install is not recorded as done")
                self.assertIn(cause, err)
                last = err.strip().splitlines()[-1]
                self.assertTrue(last.startswith("scripts/npm-deps: npm could not install"), err)
                for advice in ADVICE:
                    self.assertIn(advice, last)
                if isinstance(registry, untrusted_tls):
                    self.assertGreater(registry.handshakes, 0, "npm never reached the server")


if __name__ == "__main__":
    NPM_DEPS = sys.argv[1]
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
    import host_skip  # noqa: E402
    host_skip.main(argv=sys.argv[2:])
