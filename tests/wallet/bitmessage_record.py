#!/usr/bin/python3
"""Reads the Bitmessage stand-in's record for the transporter tests, independently of
the wallet's code: XML-RPC parameters as Python's xmlrpc.client reads them, base64 by
Python's base64, JSON by Python's json, Keccak-256 by Cryptodome.

Usage: bitmessage_record.py WHAT RECORD [ARG]; prints "key=value" lines.
  calls       one line per event: call=<account> <method> <path> <content type>, refused=<path>
  send        the last sendMessage request, checked against the request text the
              transport's XML-RPC form gives (no whitespace, string parameters with
              '&', '<', '>' escaped, the integer 2 last)
  chan SEED   whether each getDeterministicAddress/joinChan call carries the base64 of
              the lowercase hex Keccak-256 of SEED + "chan"
"""

import base64
import json
import sys
import xml.sax.saxutils
import xmlrpc.client

from Cryptodome.Hash import keccak


def events(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def esc(text):
    return xml.sax.saxutils.escape(text)


def expected_request(method, params):
    out = '<?xml version="1.0"?><methodCall><methodName>%s</methodName><params>' % method
    for p in params:
        if isinstance(p, int):
            out += "<param><value><int>%d</int></value></param>" % p
        else:
            out += "<param><value><string>%s</string></value></param>" % esc(p)
    return out + "</params></methodCall>"


def main():
    what, path = sys.argv[1], sys.argv[2]
    ev = events(path)
    out = []
    if what == "calls":
        for e in ev:
            if e["event"] == "call":
                out.append("call=%s %s %s %s" % (e["account"], e["method"], e["path"], e["content_type"]))
            elif e["event"] == "refused":
                out.append("refused=%s" % e["path"])
    elif what == "send":
        calls = [e for e in ev if e["event"] == "call" and e["method"] == "sendMessage"]
        e = calls[-1]
        body = e["body"]
        params, method = xmlrpc.client.loads(body.encode("utf-8"))
        out.append("template=%d" % (body == expected_request("sendMessage", list(params))))
        out.append("count=%d" % len(params))
        out.append("last_is_int_2=%d" % (params[-1] == 2 and body.endswith("<int>2</int></value></param></params></methodCall>")))
        out.append("to=%s" % params[0])
        out.append("from=%s" % params[1])
        subject = base64.b64decode(params[2], validate=True).decode("latin-1")
        out.append("subject=%s" % subject)
        inner = base64.b64decode(params[3], validate=True)
        text = base64.b64decode(inner, validate=True).decode("latin-1")
        record = json.loads(text)
        keys = list(json.loads(text, object_pairs_hook=lambda pairs: pairs))
        names = [k for k, _ in keys]
        out.append("first_key=%s" % names[0])
        out.append("last_key=%s" % names[-1])
        out.append("sorted_keys=%d" % (names == sorted(names)))
        out.append("key_count=%d" % len(names))
        out.append("subject_in_clear=%d" % (subject in body))
        out.append("json_in_clear=%d" % (text[:20] in body))
        out.append("content=%s" % record["content"].encode("latin-1").hex())
        out.append("source_transport_address=%s" % record["source_transport_address"])
        out.append("destination_transport_address=%s" % record["destination_transport_address"])
        out.append("timestamp=%d" % record["timestamp"])
        out.append("type=%d" % record["type"])
        out.append("round=%d" % record["round"])
        out.append("iv=%s" % record["iv"].encode("latin-1").hex())
        out.append("hash=%s" % record["hash"].encode("latin-1").hex())
        out.append("source_spend=%s" % record["source_pellar_address"]["m_spend_public_key"].encode("latin-1").hex())
    elif what == "chan":
        seed = sys.argv[3].encode("latin-1")
        passphrase = keccak.new(digest_bits=256, data=seed + b"chan").hexdigest()
        for e in ev:
            if e["event"] == "call" and e["method"] in ("getDeterministicAddress", "joinChan"):
                params = e["params"]
                ok = base64.b64decode(params[0], validate=True).decode("latin-1") == passphrase
                extra = params[1:] if e["method"] == "getDeterministicAddress" else [params[1][:3]]
                out.append("%s=%d %s" % (e["method"], ok, " ".join(str(x) for x in extra)))
        out.append("passphrase=%s" % passphrase)
    else:
        raise SystemExit("unknown question " + what)
    print("\n".join(out))


if __name__ == "__main__":
    main()
