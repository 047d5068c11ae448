#!/usr/bin/python3
"""A loopback stand-in for the Bitmessage API service the message store talks to.

It speaks XML-RPC over HTTP (or TLS with --tls-cert/--tls-key), one account per
--account LOGIN=ADDRESS (LOGIN is "user:password", checked by HTTP Basic
authentication, 401 otherwise), and serves the six calls the wallet makes:
sendMessage, getAllInboxMessages, trashMessage, getDeterministicAddress, joinChan and
leaveChan. A message sent to an address lands in the inbox of every account that owns
the address or has joined it as a channel. Bodies are stored as given, never decoded.

Every call and every delivered entry is appended, one JSON object a line, to the
--record file (created owner-only): that file is what tests read back.

The --admin LOGIN account may also call the test-only methods:
  standin_script(method, kind, value, count)  the next `count` calls of `method`
      answer with kind "status" (HTTP status `value`), "fault" (fault text `value`),
      "answer" (the string `value` instead of the real answer), "delay" (sleep
      `value` seconds first, then answer normally) or "hold" (answer normally once
      standin_release names the method, or after `value` seconds at the latest)
  standin_release(method)  lets every held call of `method` answer; the number let go
  standin_inject(user, entry)  appends an inbox entry (a dict with toAddress,
      fromAddress, subject, message; msgid given or made; "message_size": n makes a
      body of n letters) to the account `user`

Started with --port 0 it prints the port it listens on as its first line.
Control mode, for tests: bitmessage_standin.py control URL LOGIN METHOD JSON_ARGS calls
one method through xmlrpc.client and prints the JSON of its result.
"""

import argparse
import base64
import hashlib
import http.server
import json
import os
import re
import secrets
import socketserver
import ssl
import sys
import threading
import time
import xmlrpc.client

B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"

# Bytes that JSON strings and XML text both carry as they are.
PLAIN_BYTES = bytes(c for c in range(0x20, 0x7F) if chr(c) not in '"\\&<>')
# The framing xmlrpc.client puts around one string answer, taken from the library itself.
REPLY_HEAD, REPLY_TAIL = (part.encode("utf-8") for part in
                          xmlrpc.client.dumps(("@",), methodresponse=True).split("@"))


class XmlText:
    """A string answer already in its escaped XML form, as byte pieces."""

    def __init__(self, pieces):
        self.pieces = pieces


def reply_body(result):
    """The methodResponse bytes xmlrpc.client.dumps gives for one answer; an XmlText
    is framed the same way without being copied piece by piece."""
    if isinstance(result, XmlText):
        return b"".join([REPLY_HEAD] + result.pieces + [REPLY_TAIL])
    return xmlrpc.client.dumps((result,), methodresponse=True).encode("utf-8")


def xml_json_string(text):
    """The JSON string of `text`, XML-escaped, as byte pieces. Bodies of tens of megabytes
    are mostly plain ASCII: those are checked and passed on, not escaped a letter at a time."""
    try:
        data = text.encode("ascii")
        if not data.translate(None, PLAIN_BYTES):
            return [b'"', data, b'"']
    except UnicodeEncodeError:
        pass
    return [xmlrpc.client.escape(json.dumps(text)).encode("ascii")]


def base58(data):
    n = int.from_bytes(data, "big")
    out = ""
    while n:
        n, r = divmod(n, 58)
        out = B58[r] + out
    return out or "1"


def chan_address(passphrase, version=4, stream=1):
    digest = hashlib.sha512(b"chan:%d:%d:" % (version, stream) + passphrase).digest()
    return "BM-" + base58(digest[:20])


class Account:
    def __init__(self, login, address):
        self.login = login
        self.user = login.split(":", 1)[0]
        self.address = address
        self.chans = []
        self.inbox = []


class Standin:
    def __init__(self, accounts, admin, record_path):
        self.accounts = accounts
        self.admin = admin
        self.lock = threading.Lock()
        self.scripts = {}
        self.held = {}
        self.next_id = 1
        fd = os.open(record_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_APPEND, 0o600)
        os.fchmod(fd, 0o600)
        self.record_file = os.fdopen(fd, "a", encoding="utf-8")

    def record(self, event):
        self.record_file.write(json.dumps(event, ensure_ascii=True) + "\n")
        self.record_file.flush()

    def account_of_login(self, login):
        for a in self.accounts:
            if a.login == login:
                return a
        return None

    def deliver(self, to_address, from_address, subject, message):
        delivered = 0
        for a in self.accounts:
            if to_address == a.address or to_address in a.chans:
                entry = self.new_entry(to_address, from_address, subject, message)
                a.inbox.append(entry)
                self.record({"event": "entry", "account": a.user, "entry": entry})
                delivered += 1
        return delivered

    def new_entry(self, to_address, from_address, subject, message, msgid=None):
        if msgid is None:
            msgid = "%064x" % self.next_id
            self.next_id += 1
        return {"msgid": msgid, "toAddress": to_address, "fromAddress": from_address,
                "subject": subject, "message": message, "encodingType": 2,
                "receivedTime": str(int(time.time())), "read": 0}

    # The six calls, for the calling account.
    def sendMessage(self, account, to_address, from_address, subject, message, encoding):
        if from_address != account.address and from_address not in account.chans:
            return "API Error 0013: Could not find your fromAddress in the keys.dat file."
        self.deliver(to_address, from_address, subject, message)
        return hashlib.sha256((to_address + subject + message).encode()).hexdigest()

    def getAllInboxMessages(self, account):
        # The bodies go in after the layout is written: the JSON text is the same.
        marker = secrets.token_hex(16)
        shown = [dict(e, message="%s-%d" % (marker, i)) if isinstance(e["message"], str) else e
                 for i, e in enumerate(account.inbox)]
        layout = json.dumps({"inboxMessages": shown}, indent=4, separators=(",", ": "))
        parts = re.split('"%s-([0-9]+)"' % marker, layout)
        pieces = []
        for i, part in enumerate(parts):
            if i % 2:
                pieces.extend(xml_json_string(account.inbox[int(part)]["message"]))
            else:
                pieces.append(xmlrpc.client.escape(part).encode("ascii"))
        return XmlText(pieces)

    def trashMessage(self, account, msgid):
        account.inbox = [e for e in account.inbox if e["msgid"] != msgid]
        return "Trashed message (assuming message existed)."

    def getDeterministicAddress(self, account, passphrase, version, stream):
        return chan_address(base64.b64decode(passphrase), version, stream)

    def joinChan(self, account, passphrase, address):
        if address != chan_address(base64.b64decode(passphrase)):
            return "API Error 0018: Chan name does not match address."
        if address in account.chans:
            return "API Error 0021: Address already present in keys.dat file."
        account.chans.append(address)
        return "success"

    def leaveChan(self, account, address):
        if address not in account.chans:
            return "API Error 0013: Could not find this address in your keys.dat file."
        account.chans.remove(address)
        return "success"

    # Test-only calls.
    def standin_script(self, method, kind, value, count):
        self.scripts.setdefault(method, []).extend([(kind, value)] * count)
        return "scripted"

    def standin_release(self, method):
        held = self.held.pop(method, [])
        for event in held:
            event.set()
        return len(held)

    def standin_inject(self, user, entry):
        for a in self.accounts:
            if a.user == user:
                message = entry.get("message", "")
                if "message_size" in entry:
                    message = "A" * int(entry["message_size"])
                e = self.new_entry(entry.get("toAddress", a.address), entry.get("fromAddress", ""),
                                   entry.get("subject", ""), message, entry.get("msgid"))
                a.inbox.append(e)
                shown = dict(e, message=e["message"][:1024])
                self.record({"event": "entry", "account": a.user, "entry": shown})
                return e["msgid"]
        raise ValueError("no account " + user)


WALLET_METHODS = ("sendMessage", "getAllInboxMessages", "trashMessage", "getDeterministicAddress",
                  "joinChan", "leaveChan")
ADMIN_METHODS = ("standin_script", "standin_release", "standin_inject")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, extra=()):
        data = body if isinstance(body, bytes) else body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True

    def do_POST(self):
        st = self.server.standin
        length = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(length)
        body = raw.decode("utf-8", "replace")
        login = None
        auth = self.headers.get("Authorization", "")
        if auth.startswith("Basic "):
            try:
                login = base64.b64decode(auth[6:], validate=True).decode("utf-8")
            except Exception:
                login = None
        with st.lock:
            account = st.account_of_login(login) if login else None
            is_admin = login is not None and login == st.admin
            if account is None and not is_admin:
                st.record({"event": "refused", "path": self.path, "body": body})
                self.reply(401, "Unauthorized", [("WWW-Authenticate", 'Basic realm="bitmessage"')])
                return
            try:
                params, method = xmlrpc.client.loads(raw)
            except Exception:
                self.reply(400, "Bad request")
                return
            if is_admin:
                if method not in ADMIN_METHODS:
                    self.reply(200, xmlrpc.client.dumps(xmlrpc.client.Fault(1, "no such method"), methodresponse=True))
                    return
                result = getattr(st, method)(*params)
                self.reply(200, xmlrpc.client.dumps((result,), methodresponse=True))
                return
            st.record({"event": "call", "account": account.user, "method": method, "params": list(params),
                       "body": body, "path": self.path,
                       "content_type": self.headers.get("Content-Type", "")})
            script = st.scripts.get(method)
            kind, value = script.pop(0) if script else (None, None)
            released = None
            if kind == "hold":
                released = threading.Event()
                st.held.setdefault(method, []).append(released)
        if kind == "delay":
            time.sleep(float(value))
        if released is not None:
            released.wait(float(value))
        with st.lock:
            if kind == "status":
                self.reply(int(value), "<html>scripted status</html>")
                return
            if kind == "fault":
                self.reply(200, xmlrpc.client.dumps(xmlrpc.client.Fault(21, value), methodresponse=True))
                return
            if kind == "answer":
                self.reply(200, xmlrpc.client.dumps((value,), methodresponse=True))
                return
            if method not in WALLET_METHODS:
                self.reply(200, xmlrpc.client.dumps(xmlrpc.client.Fault(20, "Invalid method: " + method),
                                                    methodresponse=True))
                return
            try:
                result = getattr(st, method)(account, *params)
            except TypeError:
                result = "API Error 0000: I need parameters!"
            self.reply(200, reply_body(result))


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def control(url, login, method, args):
    user, _, password = login.partition(":")
    scheme, _, rest = url.partition("://")
    context = ssl._create_unverified_context() if scheme == "https" else None
    proxy = xmlrpc.client.ServerProxy("%s://%s:%s@%s" % (scheme, user, password, rest), context=context)
    print(json.dumps(getattr(proxy, method)(*json.loads(args))))


def port_number(text):
    """--port: ASCII digits only, as the daemon stand-in takes them. int() would take a sign,
    blanks, underscores ("8_0" is 80) and other scripts' digits."""
    if not (1 <= len(text) <= 5 and all("0" <= c <= "9" for c in text) and int(text) <= 65535):
        raise argparse.ArgumentTypeError("takes a port number from 0 to 65535, not '%s'" % text)
    return int(text)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "control":
        control(*sys.argv[2:6])
        return
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=port_number, default=0)
    p.add_argument("--record", required=True)
    p.add_argument("--account", action="append", default=[])
    p.add_argument("--admin", default=None)
    p.add_argument("--tls-cert")
    p.add_argument("--tls-key")
    a = p.parse_args()
    accounts = []
    for spec in a.account:
        login, _, address = spec.rpartition("=")
        accounts.append(Account(login, address))
    server = Server(("127.0.0.1", a.port), Handler)
    server.standin = Standin(accounts, a.admin, a.record)
    if a.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(a.tls_cert, a.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
