#!/usr/bin/python3
"""The engine's options, factories and JSON descriptions through the real tavrel-wallet-cli:
the help listing against the registration test's own table, every factory refusal the
program can reach with its text and logged condition, password files, the daemon login
prompt, pinned TLS fingerprints through socat in front of the stand-in, and the JSON
description cases.

usage: engine_options_shell_test.py <wallet binary> <stand-in binary> <password key vectors>
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

import pexpect

import lifecycle_shell_test as life
from lifecycle_shell_test import PROMPT, clean, info_route, keys_doc, keys_secrets, public_of, version_route

HERE = os.path.dirname(os.path.abspath(__file__))
REGISTRATION_TEST = os.path.join(HERE, "..", "..", "wallet", "lifecycle", "engine_factories_test.cpp")
HELP_INDENT = 40
THROWN = ". THROW EXCEPTION: tools::error::wallet_internal_error"


def registration_table():
    """(name, description) pairs of the C++ registration test, in its order."""
    with open(REGISTRATION_TEST) as f:
        source = f.read()
    start = source.index("TEST(engine_options, registered_in_order_with_their_texts)")
    block = source[source.index("expected = {", start):]
    block = block[:block.index("\n  };")]
    rows = []
    for entry in re.finditer(r"\{((?:\s*\"(?:[^\"\\]|\\.)*\"\s*,?)+)\}", block):
        pieces = re.findall(r"\"((?:[^\"\\]|\\.)*)\"", entry.group(1))
        # the first literal is the name; adjacent literals after it join into one text
        rows.append((pieces[0], "".join(pieces[1:]).replace('\\"', '"')))
    return rows


def help_entries(text):
    """Option name to (description, parameter text), and the names in listed order."""
    entries, order, current = {}, [], None
    for line in text.split("\n"):
        m = re.match(r"  --(\S+)(.*)$", line)
        if m:
            name = m.group(1)
            head = line[:HELP_INDENT]
            # the description shares the line unless the parameter text runs past the column
            if len(line) > HELP_INDENT and head.endswith(" ") and line[HELP_INDENT] != " " \
                    and head.count("(") == head.count(")"):
                desc = line[HELP_INDENT:]
            else:
                head, desc = line, ""
            param = head.strip()[len("--" + name):].strip()
            current = [desc, param]
            entries[name] = current
            order.append(name)
        elif current is not None and line.startswith(" " * HELP_INDENT):
            current[0] += line[HELP_INDENT:]
        elif not line.strip():
            current = None
    return entries, order


def squeeze(text):
    return re.sub(r"\s+", "", text)


def make_certificate(name):
    """A self-signed certificate, its key and SHA-256 fingerprint; made once per run by
    name (the cases only read them), in a folder that lives as long as the run."""
    if name not in _certificates:
        if not _certificate_folder:
            _certificate_folder.append(tempfile.TemporaryDirectory())
        folder = _certificate_folder[0].name
        cert, key = os.path.join(folder, name + ".crt"), os.path.join(folder, name + ".key")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/CN=127.0.0.1"], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)
        out = subprocess.run(["openssl", "x509", "-in", cert, "-noout", "-fingerprint", "-sha256"], check=True,
                             stdout=subprocess.PIPE, timeout=60).stdout.decode()
        _certificates[name] = (cert, key, out.strip().split("=", 1)[1])
    return _certificates[name]


_certificates = {}
_certificate_folder = []


class case(life.shell_case):
    def run_to_end(self, args, answers=()):
        child = self.spawn(args)
        for prompt, text in answers:
            self.secret(child, prompt, text)
        child.expect(pexpect.EOF, timeout=120)
        child.close()
        return self.output()

    def logged(self):
        if not os.path.exists(self.log):
            return ""
        with open(self.log) as f:
            return f.read()


class help_listing(case):
    def test_engine_options_in_registration_order_with_their_texts(self):
        table = registration_table()
        self.assertGreater(len(table), 25)
        self.assertEqual(table[19][0], "kdf-rounds")
        child = self.spawn(["--help"])
        child.expect(pexpect.EOF)
        entries, order = help_entries(self.output())
        names = [n for n, _ in table]
        listed = [n for n in order if n in names]
        self.assertEqual(listed, names)
        first = order.index(names[0])
        self.assertEqual(order[first:first + len(names)], names)
        for name, text in table:
            self.assertEqual(squeeze(entries[name][0]), squeeze(text), name)
        self.assertEqual(order[order.index("kdf-rounds") + 1:order.index("kdf-rounds") + 3],
                         ["bitmessage-address", "bitmessage-login"])
        h = self.dir
        self.assertEqual(entries["shared-ringdb-dir"][1],
                         "arg (=%s/.shared-ringdb, %s/.shared-ringdb/testnet if 'testnet', "
                         "%s/.shared-ringdb/stagenet if 'stagenet')" % (h, h, h))
        self.assertEqual(entries["kdf-rounds"][1], "arg (=1)")
        self.assertEqual(entries["daemon-ssl"][1], "arg (=autodetect)")
        self.assertEqual(entries["daemon-port"][1], "arg (=0)")
        self.assertEqual(entries["testnet"][1], "")


class factory_refusals(case):
    SSL_TAIL = (" requires --daemon-ssl-allow-any-cert or --daemon-ssl-ca-certificates or "
                "--daemon-ssl-allowed-fingerprints or use of a .onion/.i2p domain")

    def rows(self):
        """(name, arguments, text on screen, logged condition or None)."""
        missing = os.path.join(self.dir, "missing")
        pwfile = os.path.join(self.dir, "pw")
        with open(pwfile, "w") as f:
            f.write("x\n")
        return [
            ("F1", ["--kdf-rounds=0"], "KDF rounds must not be 0", "kdf_rounds == 0"),
            ("F2", ["--daemon-ssl-allowed-fingerprints=" + "ab" * 31], "SHA-256 fingerprint should be 32 bytes long.",
             "fpr.size() != SSL_FINGERPRINT_SIZE"),
            ("F3", ["--daemon-ssl=Enabled"], "Invalid argument for daemon-ssl",
             "!orvik::net_utils::ssl_support_from_string(ssl_options.support, daemon_ssl)"),
            ("F4", ["--daemon-address=127.0.0.1:1", "--daemon-host=h", "--daemon-port=5"],
             "can't specify daemon host or port more than once",
             "!daemon_address.empty() && !daemon_host.empty() && 0 != daemon_port"),
            ("F5 ssl", ["--daemon-ssl=enabled"], "Enabling --daemon-ssl" + self.SSL_TAIL,
             "verification_required && !ssl_options.has_strong_verification(real_daemon)"),
            ("F5 proxy", ["--proxy=127.0.0.1:9050"], "Enabling --proxy" + self.SSL_TAIL,
             "verification_required && !ssl_options.has_strong_verification(real_daemon)"),
            ("F6", ["--proxy=nowhere", "--daemon-ssl-allow-any-cert"], "Invalid address specified for --proxy",
             "!net::socks::endpoint::get(proxy)"),
            ("F7", ["--trusted-daemon", "--untrusted-daemon"],
             "--trusted-daemon and --untrusted-daemon are both seen, assuming untrusted",
             "!command_line::is_arg_defaulted(vm, opts.trusted_daemon) && "
             "!command_line::is_arg_defaulted(vm, opts.untrusted_daemon)"),
            ("F8", ["--daemon-address=http://127.0.0.1:99999"], "failed to initialize the wallet", None),
            ("F9", ["--extra-entropy=" + missing], "Failed to load extra entropy from " + missing,
             "!orvik::file_io_utils::load_file_to_string(extra_entropy, data)"),
            ("G1", ["--password=a", "--password-file=" + pwfile],
             "can't specify more than one of --password and --password-file", None),
            ("G2", ["--password-file=" + missing], "the password file specified could not be read", "!r"),
        ]

    def refused(self, name, args, text, condition, lead):
        if os.path.exists(self.log):
            os.remove(self.log)
        own_password = any(a.startswith("--password") for a in args)
        child = self.spawn(args + ([] if own_password else ["--password=" + life.PASSWORD]) + ["--log-level=0"])
        child.expect(pexpect.EOF, timeout=120)
        child.close()
        out = self.output()
        self.assertEqual(child.exitstatus, 1, name)
        # the refusal is the one failure line, and no password was asked for
        self.assertEqual(re.findall(r"Error: .*\n", out), ["Error: " + lead + text + "\n"], name)
        self.assertNotIn("password: ", out.lower())
        self.assertNotIn("Opened wallet", out)
        line = (condition + THROWN) if condition else "THROW EXCEPTION: tools::error::wallet_internal_error"
        self.assertRegex(self.logged(), r"\tERROR\twallet\.vivero2\t[^\n]*" + re.escape(line) + "\n", name)

    def test_each_refusal_creating_and_opening(self):
        path, address, lines, view = self.made()
        with open(path + ".keys", "rb") as f:
            keys_before = f.read()
        target = os.path.join(self.dir, "never")
        for name, args, text, condition in self.rows():
            with self.subTest(name, road="create"):
                self.refused(name, ["--generate-new-wallet=" + target, "--mnemonic-language=English"] + args, text,
                             condition, "Error creating wallet: ")
                self.assertEqual([f for f in os.listdir(self.dir) if f.startswith("never")], [])
            with self.subTest(name, road="open"):
                self.refused(name, ["--wallet-file=" + path] + args, text, condition, "failed to load wallet: ")
                with open(path + ".keys", "rb") as f:
                    self.assertEqual(f.read(), keys_before)

    def test_options_that_are_not_refusals(self):
        path, address, lines, view = self.made()
        entropy = os.path.join(self.dir, "entropy")
        with open(entropy, "wb") as f:
            f.write(os.urandom(64))
        absent = os.path.join(self.dir, "no-such-program")
        for name, args, logged in (
                ("entropy file", ["--extra-entropy=" + entropy], None),
                # a notifier that cannot be built is logged and the wallet opens without one
                ("notifier", ["--tx-notify=" + absent + " %s"],
                 "\tERROR\twallet.vivero2\t[^\n]*\tFailed to parse tx notify spec: File not found: " + re.escape(absent)),
                ("kdf rounds 1", ["--kdf-rounds=1"], None),
                # the neighbours of the refusals
                ("ssl to an onion host", ["--daemon-ssl=enabled", "--daemon-address=abcdefghij.onion:31781"], None),
                ("proxy with any certificate", ["--proxy=127.0.0.1:9050", "--daemon-ssl-allow-any-cert"], None),
                ("address and host without a port", ["--daemon-address=127.0.0.1:1", "--daemon-host=h"], None),
                ("address, host and port 0", ["--daemon-address=127.0.0.1:1", "--daemon-host=h", "--daemon-port=0"],
                 None),
                ("32-byte fingerprint", ["--daemon-ssl-allowed-fingerprints=" + ":".join(["aB"] * 32)], None)):
            with self.subTest(name):
                if os.path.exists(self.log):
                    os.remove(self.log)
                child = self.spawn(["--wallet-file=" + path, "--password=" + life.PASSWORD, "--offline",
                                    "--log-level=0"] + args)
                child.expect(PROMPT, timeout=120)
                self.assertIn("Opened wallet: " + address + "\n", self.output())
                self.finish(child)
                self.assertEqual(child.exitstatus, 0)
                if logged:
                    self.assertRegex(self.logged(), logged)

    def test_opening_refused_after_the_password(self):
        path, address, lines, view = self.made()
        child = self.spawn(["--wallet-file=" + path, "--kdf-rounds=0"])
        # the wallet password comes first, then the option that is refused
        self.secret(child, "Wallet password: ", life.PASSWORD)
        child.expect(pexpect.EOF)
        child.close()
        self.assertEqual(child.exitstatus, 1)
        self.assertIn("Error: failed to load wallet: KDF rounds must not be 0\n", self.output())

    def test_creating_asks_the_new_password_first(self):
        target = os.path.join(self.dir, "never")
        base = ["--generate-new-wallet=" + target, "--mnemonic-language=English", "--offline"]
        child = self.spawn(base + ["--kdf-rounds=0"])
        self.secret(child, "Enter a new password for the wallet: ", life.PASSWORD)
        self.secret(child, "Confirm password: ", life.PASSWORD)
        child.expect(pexpect.EOF)
        child.close()
        self.assertEqual(child.exitstatus, 1)
        self.assertIn("Error: Error creating wallet: KDF rounds must not be 0\n", self.output())
        self.assertFalse(os.path.exists(target + ".keys"))
        # the daemon's password comes after the wallet's, both without echo
        made = os.path.join(self.dir, "made")
        child = self.spawn(["--generate-new-wallet=" + made, "--mnemonic-language=English", "--offline",
                            "--daemon-login=alice"] + life.SMALL_TABLE)
        self.secret(child, "Enter a new password for the wallet: ", life.PASSWORD)
        self.secret(child, "Confirm password: ", life.PASSWORD)
        self.secret(child, "Daemon client password: ", "d-pass-7")
        child.expect_exact("Do you want to do it now? (Y/Yes/N/No): ")
        child.sendline("n")
        child.expect(PROMPT)
        self.finish(child)
        self.assertNotIn("d-pass-7", self.output())
        self.assertTrue(os.path.exists(made + ".keys"))

    def test_without_a_password_source_the_program_asks(self):
        # The program always has a prompt, so the refusal for a missing prompt cannot
        # happen here; end of input at the prompt ends the run with nothing made.
        path, address, lines, view = self.made()
        target = os.path.join(self.dir, "never")
        for road, prompt in ((["--generate-new-wallet=" + target, "--mnemonic-language=English"],
                              "Enter a new password for the wallet: "),
                             (["--wallet-file=" + path], "Wallet password: ")):
            with self.subTest(prompt):
                child = self.spawn(road + ["--offline"])
                child.expect_exact(prompt)
                self.assertTrue(life.wait_for_hidden_entry(child))
                child.sendeof()
                child.expect(pexpect.EOF)
                child.close()
                self.assertEqual(child.exitstatus, 1)
                out = self.output()
                self.assertEqual(re.findall(r"Error: .*\n", out), ["Error: failed to read password\n"])
                self.assertNotIn("no password specified", out)
                self.assertFalse(os.path.exists(target + ".keys"))

    def make_with_password_file(self, name, content):
        pwfile = os.path.join(self.dir, name + ".pw")
        with open(pwfile, "wb") as f:
            f.write(content)
        path = os.path.join(self.dir, name)
        child = self.spawn(["--generate-new-wallet=" + path, "--password-file=" + pwfile, "--offline",
                            "--mnemonic-language=English"] + life.SMALL_TABLE)
        child.expect_exact("Do you want to do it now? (Y/Yes/N/No): ")
        child.sendline("n")
        child.expect(PROMPT)
        child.sendline("exit")
        child.expect(pexpect.EOF)
        child.close()
        self.assertNotIn("Wallet password", self.output())
        return path

    def opens_with(self, path, password):
        child = self.spawn(["--wallet-file=" + path, "--offline"])
        self.secret(child, "Wallet password: ", password)
        i = child.expect([PROMPT, pexpect.EOF])
        if i == 0:
            child.sendline("exit")
            child.expect(pexpect.EOF)
        child.close()
        return "Opened wallet: " in self.output()

    def test_password_file_line_ends(self):
        path = self.make_with_password_file("crlf", b"pass word\r\n\r\n")
        self.assertTrue(self.opens_with(path, "pass word"))
        self.assertFalse(self.opens_with(path, "pass wor"))
        path = self.make_with_password_file("space", b"pass word \n")
        self.assertTrue(self.opens_with(path, "pass word "))
        self.assertFalse(self.opens_with(path, "pass word"))
        # the file opens the wallet without a prompt, "password" as given too
        out = self.run_to_end(["--wallet-file=" + path, "--offline", "--password=pass word ", "--command=address"])
        self.assertIn("Opened wallet: ", out)
        self.assertNotIn("Wallet password: ", out)


class daemon_login_and_tls(case):
    def test_login_without_colon_asks_after_the_wallet_password(self):
        path, address, lines, view = self.made()
        self.daemon = life.standin(self.dir, [version_route(), info_route()], ["--login", "alice:d-pass-7"])
        child = self.spawn(["--wallet-file=" + path, "--daemon-address=" + self.daemon.address, "--trusted-daemon",
                            "--daemon-ssl=disabled", "--daemon-login=alice"])
        self.secret(child, "Wallet password: ", life.PASSWORD)
        self.secret(child, "Daemon client password: ", "d-pass-7")
        child.expect(PROMPT)
        out = self.command(child, "bc_height")
        self.assertIn("\n10\n", "\n" + out)
        self.finish(child)
        self.assertNotIn("d-pass-7", self.output())
        authorised = [r for r in self.daemon.requests()
                      if any(h[0].lower() == "authorization" and "alice" in h[1] for h in r["headers"])]
        self.assertTrue(authorised)
        self.assertTrue(all("d-pass-7" not in h[1] for r in self.daemon.requests() for h in r["headers"]))

    def test_login_with_an_empty_password_asks_nothing(self):
        path, address, lines, view = self.made()
        self.daemon = life.standin(self.dir, [version_route(), info_route()], ["--login", "alice:"])
        child = self.spawn(["--wallet-file=" + path, "--daemon-address=" + self.daemon.address, "--trusted-daemon",
                            "--daemon-ssl=disabled", "--daemon-login=alice:"])
        self.secret(child, "Wallet password: ", life.PASSWORD)
        child.expect(PROMPT)
        self.assertNotIn("Daemon client password", self.output())
        self.assertIn("\n10\n", "\n" + self.command(child, "bc_height"))
        self.finish(child)
        self.assertTrue([r for r in self.daemon.requests()
                         if any(h[0].lower() == "authorization" and "alice" in h[1] for h in r["headers"])])

    def test_login_prompt_cancelled_gives_no_wallet(self):
        path, address, lines, view = self.made()
        child = self.spawn(["--wallet-file=" + path, "--daemon-address=127.0.0.1:1", "--daemon-ssl=disabled",
                            "--daemon-login=alice"])
        self.secret(child, "Wallet password: ", life.PASSWORD)
        child.expect_exact("Daemon client password: ")
        # sent before the prompt reads, the end-of-input byte would arrive while the
        # terminal is still in line mode and never be seen as one
        self.assertTrue(life.wait_for_hidden_entry(child))
        child.sendeof()
        child.expect(pexpect.EOF)
        self.assertNotIn("Opened wallet", self.output())

    def socat_in_front(self, cert, key, daemon=None):
        """socat with TLS in front of the stand-in (or of daemon), on a port it chose itself and
        logged (a port picked here and bound later could be taken by a suite running beside)."""
        fd, log = tempfile.mkstemp(dir=self.dir, prefix="socat-", suffix=".log")
        with os.fdopen(fd, "wb") as err:
            proc = subprocess.Popen(["socat", "-d", "-d", "OPENSSL-LISTEN:0,bind=127.0.0.1,reuseaddr,fork,cert=%s,key=%s,"
                                     "verify=0" % (cert, key), "TCP:127.0.0.1:%d" % (daemon or self.daemon).port],
                                    stdout=subprocess.DEVNULL, stderr=err)
        deadline = time.monotonic() + 120
        while True:
            with open(log) as f:
                m = re.search(r" listening on AF=2 127\.0\.0\.1:(\d+)\n", f.read())
            if m:
                return proc, int(m.group(1))
            if proc.poll() is not None or time.monotonic() > deadline:
                proc.kill()
                proc.wait()
                with open(log) as f:
                    raise RuntimeError("socat did not listen: " + f.read())
            time.sleep(0.05)

    def test_pinned_fingerprint(self):
        path, address, lines, view = self.made()
        cert, key, fingerprint = make_certificate("served")
        _, _, other = make_certificate("other")
        self.assertRegex(fingerprint, r"^([0-9A-F]{2}:){31}[0-9A-F]{2}$")
        self.daemon = life.standin(self.dir, [version_route(height=21), info_route(21)])
        proc, port = self.socat_in_front(cert, key)
        try:
            self.assertEqual([], self.daemon.requests())
            child = self.spawn(["--wallet-file=" + path, "--daemon-address=127.0.0.1:%d" % port, "--trusted-daemon",
                                "--daemon-ssl=enabled", "--daemon-ssl-allowed-fingerprints=" + other, "--log-level=1"])
            self.secret(child, "Wallet password: ", life.PASSWORD)
            child.expect(PROMPT, timeout=120)
            # the shell says it has no daemon, at start and at each command that needs one
            refused = ("Error: wallet failed to connect to daemon: 127.0.0.1:%d. Daemon either is not started or "
                       "wrong port was passed." % port)
            self.assertIn(refused, self.output())
            self.assertIn("(no daemon)]: ", self.output())
            self.assertEqual(self.command(child, "bc_height").strip().split("\n")[0][:len(refused)], refused)
            self.assertIn("Refreshed 1/?, no daemon connected\n", self.command(child, "status"))
            self.finish(child)
            self.assertIn("\tERROR\tnet.ssl\t", self.logged())
            self.assertIn("SSL certificate is not in the allowed list, connection dropped", self.logged())
            self.assertEqual([], self.daemon.requests())

            for pinned in (fingerprint, fingerprint.lower()):
                child = self.spawn(["--wallet-file=" + path, "--daemon-address=127.0.0.1:%d" % port,
                                    "--trusted-daemon", "--daemon-ssl=enabled",
                                    "--daemon-ssl-allowed-fingerprints=" + pinned])
                self.secret(child, "Wallet password: ", life.PASSWORD)
                child.expect(PROMPT, timeout=120)
                self.assertNotIn("(no daemon)", self.output())
                self.assertIn("\n21\n", "\n" + self.command(child, "bc_height"))
                self.assertIn(", SSL", self.command(child, "status"))
                self.finish(child)
            self.assertTrue(self.daemon.calls("/json_rpc"))
        finally:
            proc.terminate()
            proc.wait(timeout=30)


    def test_set_daemon_keeps_the_pinned_fingerprint(self):
        path, address, lines, view = self.made()
        cert, key, fingerprint = make_certificate("served")
        other_cert, other_key, _ = make_certificate("other")
        self.daemon = life.standin(self.dir, [version_route(height=21), info_route(21)])
        # The stranger fronts a stand-in of its own: whatever reached a daemon through it is in
        # that record, apart from the wallet's own later calls to the first.
        stranger_dir = os.path.join(self.dir, "stranger")
        os.mkdir(stranger_dir)
        behind_stranger = life.standin(stranger_dir, [version_route(height=21), info_route(21)])
        pinned, pinned_port = self.socat_in_front(cert, key)
        stranger, stranger_port = self.socat_in_front(other_cert, other_key, behind_stranger)
        try:
            child = self.spawn(["--wallet-file=" + path, "--daemon-address=127.0.0.1:%d" % pinned_port,
                                "--trusted-daemon", "--daemon-ssl=enabled",
                                "--daemon-ssl-allowed-fingerprints=" + fingerprint])
            self.secret(child, "Wallet password: ", life.PASSWORD)
            child.expect(PROMPT, timeout=120)
            self.assertIn("\n21\n", "\n" + self.command(child, "bc_height"))
            seen = len(self.daemon.requests())
            # another certificate behind a new address: the pin still holds
            out = self.command(child, "set_daemon 127.0.0.1:%d" % stranger_port)
            self.assertIn("Error: Failed to connect to daemon\n", out)
            self.assertNotIn("Daemon set to", out)
            self.assertEqual([], behind_stranger.requests())
            out = self.command(child, "set_daemon 127.0.0.1:%d" % pinned_port)
            self.assertIn("Daemon set to 127.0.0.1:%d, trusted\n" % pinned_port, out)
            self.assertIn(", SSL", self.command(child, "status"))
            self.assertGreater(len(self.daemon.requests()), seen)
            self.finish(child)
            self.assertEqual([], behind_stranger.requests())
        finally:
            for proc in (pinned, stranger):
                proc.terminate()
                proc.wait(timeout=30)
            behind_stranger.stop()

    def test_set_daemon_never_sends_the_start_up_login(self):
        path, address, lines, view = self.made()
        first_dir, second_dir = os.path.join(self.dir, "first"), os.path.join(self.dir, "second")
        os.mkdir(first_dir)
        os.mkdir(second_dir)
        routes = [version_route(), info_route()]
        self.daemon = life.standin(first_dir, routes, ["--login", "alice:d-pass-7"])
        second = life.standin(second_dir, routes, ["--login", "alice:d-pass-7"])
        try:
            child = self.spawn(["--wallet-file=" + path, "--daemon-address=" + self.daemon.address, "--trusted-daemon",
                                "--daemon-ssl=disabled", "--daemon-login=alice:d-pass-7"])
            self.secret(child, "Wallet password: ", life.PASSWORD)
            child.expect(PROMPT)
            self.assertIn("\n10\n", "\n" + self.command(child, "bc_height"))
            out = self.command(child, "set_daemon " + second.address)
            self.assertIn("Error: Failed to connect to daemon\n", out)
            self.finish(child)
            asked = second.requests()
            self.assertTrue(asked)
            self.assertFalse([h for r in asked for h in r["headers"] if h[0].lower() == "authorization"])
            self.assertTrue([h for r in self.daemon.requests() for h in r["headers"]
                             if h[0].lower() == "authorization"])
        finally:
            second.stop()


class json_descriptions(case):
    """Each description through --generate-from-json: its text, or its log line with
    nothing created."""

    def describe(self, name, description, raw=None):
        path = os.path.join(self.dir, name + ".json")
        with open(path, "w") as f:
            f.write(raw if raw is not None else json.dumps(description))
        return path

    def run_json(self, path, extra=()):
        if os.path.exists(self.log):
            os.remove(self.log)
        child = self.spawn(["--generate-from-json=" + path, "--offline", "--log-level=0"] + list(extra))
        i = child.expect([pexpect.EOF, r"Do you want to do it now\? \(Y/Yes/N/No\): ",
                          re.escape("Restore from specific blockchain height (optional, default 0): ")], timeout=120)
        if i == 2:
            # a description without "scan_from_height" leaves the height to the dialogue
            child.sendline("")
            i = child.expect([pexpect.EOF, r"Do you want to do it now\? \(Y/Yes/N/No\): "], timeout=120)
        if i == 1:
            child.sendline("n")
            child.expect(PROMPT)
            child.sendline("exit")
            child.expect(pexpect.EOF)
        child.close()
        return self.output(), self.logged()

    def test_refusals_and_failures(self):
        path, address, lines, view = self.made("source")
        s = keys_secrets(path)
        other, other_address, _, _ = self.made("other")
        o = keys_secrets(other)
        words = " ".join(lines).split()
        target = os.path.join(self.dir, "never")
        base = {"version": 1, "filename": target, "password": life.PASSWORD}

        def with_(**kw):
            d = dict(base)
            d.update(kw)
            return d

        def without(key):
            d = dict(base, spendkey=s["spend_secret"])
            del d[key]
            return d

        not_reduced = "ff" * 32
        rows = [
            # (name, description or raw text, expected text on screen or None, expected log line or None)
            ("no version", without("version"), None, "Field version not found in JSON"),
            ("version 1.0", None, None, "Field version found in JSON, but not Uint"),
            ("version -1", with_(version=-1, spendkey=s["spend_secret"]), None, "Field version found in JSON, but not Uint"),
            ("version 2", with_(version=2), "Version 2 too new, we can only grok up to 1", None),
            ("no filename", without("filename"), None, "Field filename not found in JSON"),
            ("filename number", with_(filename=5), None, "Field filename found in JSON, but not String"),
            ("scan height text", with_(scan_from_height="7"), None, "Field scan_from_height found in JSON, but not Uint64"),
            ("password number", with_(password=1), None, "Field password found in JSON, but not String"),
            ("viewkey number", with_(viewkey=1), None, "Field viewkey found in JSON, but not String"),
            ("viewkey 63", with_(viewkey=s["view_secret"][:63]), "failed to parse view key secret key", None),
            ("viewkey 66", with_(viewkey=s["view_secret"] + "00"), "failed to parse view key secret key", None),
            ("viewkey not hex", with_(viewkey=s["view_secret"][:63] + "g"), "failed to parse view key secret key", None),
            ("viewkey zero", with_(viewkey="00" * 32), "view secret key may not be all zeroes", None),
            ("viewkey unreduced", with_(viewkey=not_reduced), "failed to verify view key secret key", None),
            ("spendkey 63", with_(spendkey=s["spend_secret"][:63]), "failed to parse spend key secret key", None),
            ("spendkey zero", with_(spendkey="00" * 32), "spend secret key may not be all zeroes", None),
            ("spendkey unreduced", with_(spendkey=not_reduced), "failed to verify spend key secret key", None),
            ("seed number", with_(seed=1), None, "Field seed found in JSON, but not String"),
            ("seed bad", with_(seed=" ".join(words[:24] + ["zzzz"])), "Electrum-style word list failed verification", None),
            ("seed passphrase number", with_(seed=" ".join(words), seed_passphrase=3), None,
             "Field seed_passphrase found in JSON, but not String"),
            ("address number", with_(spendkey=s["spend_secret"], address=1), None, "Field address found in JSON, but not String"),
            ("address file true", with_(spendkey=s["spend_secret"], create_address_file=True), None,
             "Field create_address_file found in JSON, but not Int"),
            ("seed and viewkey", with_(seed=" ".join(words), viewkey=s["view_secret"]),
             "Both Electrum-style word list and private key(s) specified", None),
            ("nothing", dict(base), "At least one of either an Electrum-style word list, private view key, or private "
                                    "spend key must be specified", None),
            ("bad address", with_(spendkey=s["spend_secret"], address="nonsense"), "invalid address", None),
            ("view mismatch", with_(viewkey=o["view_secret"], address=address), "view key does not match standard address",
             None),
            ("spend mismatch", with_(spendkey=o["spend_secret"], address=address),
             "spend key does not match standard address", None),
            ("both keys, other view", with_(spendkey=s["spend_secret"], viewkey=o["view_secret"], address=address),
             "view key does not match standard address", None),
            ("24 words", with_(seed=" ".join(words[:24])), "Cannot generate deprecated wallets from JSON", None),
            ("view only without address", with_(viewkey=s["view_secret"]),
             "failed to generate new wallet: Address must be specified in order to create watch-only wallet", None),
            ("root array", None, "Failed to parse JSON", None),
            ("syntax", None, "Failed to parse JSON", None),
        ]
        raws = {"version 1.0": '{"version": 1.0, "filename": "%s", "spendkey": "%s"}' % (target, s["spend_secret"]),
                "root array": "[1, 2]", "syntax": '{"version": 1,'}
        for name, description, text, line in rows:
            with self.subTest(name):
                out, logged = self.run_json(self.describe("d", description, raws.get(name)))
                if text:
                    self.assertIn("Error: " + text + "\n", out)
                if line:
                    self.assertIn("\tERROR\twallet.vivero2\t", logged)
                    self.assertIn("\t" + line + "\n", logged)
                    self.assertNotIn("Error: ", out)
                self.assertNotIn("Generated new wallet", out)
                self.assertFalse(os.path.exists(target + ".keys"), name)
                self.assertFalse(os.path.exists(target), name)
        missing = os.path.join(self.dir, "absent.json")
        out, _ = self.run_json(missing)
        self.assertIn("Error: Failed to load file " + missing + "\n", out)

    def test_descriptions_that_make_wallets(self):
        path, address, lines, view = self.made("source")
        s = keys_secrets(path)
        words = " ".join(lines).split()
        cases = [
            ("seed", {"seed": " ".join(words)}, False, s["spend_secret"], 0),
            ("both keys", {"spendkey": s["spend_secret"], "viewkey": s["view_secret"], "address": address,
                           "scan_from_height": 12}, False, s["spend_secret"], 12),
            ("view only", {"viewkey": s["view_secret"], "address": address, "create_address_file": 2}, True, None, 0),
            ("spend key only", {"spendkey": s["spend_secret"], "version": 0}, False, s["spend_secret"], 0),
        ]
        for name, fields, watch_only, spend, height in cases:
            with self.subTest(name):
                target = os.path.join(self.dir, "made-" + name.replace(" ", "-"))
                description = {"version": 1, "filename": target, "password": life.PASSWORD}
                description.update(fields)
                out, _ = self.run_json(self.describe("m", description))
                self.assertIn("[wallet %s" % address[:6], out)
                self.assertNotIn("welcome", out)
                members = keys_doc(target)["members"]
                self.assertEqual(members["refresh_height"]["int"], height)
                self.assertEqual(members["watch_only"]["int"], 1 if watch_only else 0)
                secrets = keys_secrets(target)
                self.assertEqual(secrets["record"]["spend_public"], s["record"]["spend_public"])
                self.assertEqual(secrets["record"]["view_public"], s["record"]["view_public"])
                self.assertEqual(secrets["view_secret"], s["view_secret"])
                self.assertEqual(public_of(secrets["view_secret"]), s["record"]["view_public"])
                if spend:
                    self.assertEqual(secrets["spend_secret"], spend)
                self.assertEqual(os.path.exists(target + ".address.txt"), name == "view only")
                if name == "view only":
                    with open(target + ".address.txt") as f:
                        self.assertEqual(f.read().strip(), address)
                self.assertNotIn(s["spend_secret"], out)


if __name__ == "__main__":
    life.BINARY = sys.argv[1]
    life.STANDIN = sys.argv[2]
    with open(sys.argv[3]) as f:
        _, life.PASSWORD_KEY, _, life.MEMORY_KEY = f.readline().split()
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[4:])
