#!/usr/bin/python3
"""Independent model of the output export file that a view-only wallet hands to the wallet
holding the spend key. Nothing here comes from the program but the cipher key (the slow
hash of the view secret key, which the slow-hash suite checks): the text armour by base64,
ChaCha20 (8-byte nonce) and Keccak-256 from pycryptodome, the envelope's signature and the
key images with the Ed25519 model of the tree (the signature as the set reader checks it).

File: "Pellar output export", version byte 4, then IV (8), ChaCha20 of the payload, and a
64-byte signature by the view key over Keccak(IV || ciphertext). Payload: the exporter's
spend and view public keys, then varint 3, varint offset, varint total, varint count and
the records: varint version (1), output key, varint index in its transaction, varint
global index, transaction public key, flags byte, varint amount, varint count of
additional keys and the keys, varint subaddress major and minor.

Commands print "name value..." lines:
  open FILE CIPHER_KEY_HEX VIEW_SECRET_HEX
      magic, version, signature, the payload's keys, offset, total, and one "record" line
      per record: position key index global tx_pub flags amount additional major minor.
  key-images FILE CIPHER_KEY_HEX VIEW_SECRET_HEX SPEND_SECRET_HEX
      "key_image POSITION HEX" for every record, from the account's secret keys.
  payload FILE CIPHER_KEY_HEX VIEW_SECRET_HEX OUT
      writes the decrypted payload to OUT.
  seal PAYLOAD_FILE CIPHER_KEY_HEX VIEW_SECRET_HEX OUT [VERSION]
      the payload sealed afresh (new IV and signature) under the given keys.
"""
import base64
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "src", "crypto", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "src", "ringct", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "functional", "wallet"))

from Cryptodome.Cipher import ChaCha20  # noqa: E402

from ed25519_model import G, decode, encode, l, mul, varint  # noqa: E402
from rct_model import hash_to_point, hs, keccak256  # noqa: E402
from tx_set_files import make_signature, signature_holds  # noqa: E402

MAGIC = b"Pellar output export"
VERSION = 4
ARMOUR = "PellarAsciiDataV1"


class Malformed(Exception):
    pass


def sc(b):
    return int.from_bytes(b, "little")


def unarmour(data):
    begin = ("-----BEGIN %s-----" % ARMOUR).encode()
    if not data.startswith(begin):
        return data
    end = ("-----END %s-----" % ARMOUR).encode()
    body = data[len(begin):data.index(end)]
    return base64.b64decode(b"".join(body.split()), validate=True)


# ---------------------------------------------------------------- envelope

def open_file(data, cipher_key, view_secret):
    data = unarmour(data)
    if len(data) < len(MAGIC) + 1 + 8 + 64:
        raise Malformed("%d bytes" % len(data))
    env = data[len(MAGIC) + 1:]
    iv, ciphertext, sig = env[:8], env[8:-64], env[-64:]
    pub = encode(mul(sc(view_secret), G))
    return {"magic": data[:len(MAGIC)] == MAGIC, "version": data[len(MAGIC)],
            "signature": signature_holds(keccak256(iv + ciphertext), pub, sig),
            "payload": ChaCha20.new(key=cipher_key, nonce=iv).decrypt(ciphertext)}


def seal(payload, cipher_key, view_secret, version=VERSION):
    iv = os.urandom(8)
    ciphertext = ChaCha20.new(key=cipher_key, nonce=iv).encrypt(payload)
    return MAGIC + bytes([version]) + iv + ciphertext + make_signature(keccak256(iv + ciphertext), view_secret)


# ---------------------------------------------------------------- payload

class reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if n > len(self.data) - self.pos:
            raise Malformed("cut short at %d" % self.pos)
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def varint(self, bits=64):
        value, shift = 0, 0
        while True:
            b = self.take(1)[0]
            if shift >= 63 and b > 1:
                raise Malformed("varint too long")
            value |= (b & 0x7F) << shift
            shift += 7
            if not b & 0x80:
                if b == 0 and shift > 7:
                    raise Malformed("varint not minimal")
                break
        if value >> bits:
            raise Malformed("varint over %d bits" % bits)
        return value

    def key(self):
        return self.take(32)


def read_record(r):
    if r.varint(32) == 0:
        raise Malformed("record version 0")
    e = {"key": r.key(), "index": r.varint(), "global": r.varint(), "tx_pub": r.key(), "flags": r.take(1)[0],
         "amount": r.varint()}
    count = r.varint()
    if count * 32 > len(r.data) - r.pos:
        raise Malformed("more additional keys than bytes")
    e["additional"] = [r.key() for _ in range(count)]
    e["subaddr"] = (r.varint(32), r.varint(32))
    return e


def parse_payload(payload):
    if len(payload) < 64:
        raise Malformed("payload of %d bytes" % len(payload))
    r = reader(payload)
    out = {"spend": r.key(), "view": r.key()}
    if r.varint() != 3:
        raise Malformed("not a three-element tuple")
    out["offset"], out["total"] = r.varint(), r.varint()
    count = r.varint()
    if count > len(payload) - r.pos:
        raise Malformed("more records than bytes")
    out["records"] = [read_record(r) for _ in range(count)]
    if r.pos != len(payload):
        raise Malformed("%d bytes after the records" % (len(payload) - r.pos))
    return out


def write_payload(parsed):
    out = bytearray(parsed["spend"] + parsed["view"] + varint(3) + varint(parsed["offset"]) +
                    varint(parsed["total"]) + varint(len(parsed["records"])))
    for e in parsed["records"]:
        out += varint(1) + e["key"] + varint(e["index"]) + varint(e["global"]) + e["tx_pub"] + bytes([e["flags"]])
        out += varint(e["amount"]) + varint(len(e["additional"])) + b"".join(e["additional"])
        out += varint(e["subaddr"][0]) + varint(e["subaddr"][1])
    return bytes(out)


# ---------------------------------------------------------------- key images

def key_image(e, view_secret, spend_secret):
    """The record's key image; Malformed when the output is not the account's."""
    a, b = sc(view_secret), sc(spend_secret)
    major, minor = e["subaddr"]
    m = 0
    if (major, minor) != (0, 0):
        m = sc(hs(b"SubAddr\x00" + view_secret + major.to_bytes(4, "little") + minor.to_bytes(4, "little")))
    keys = [e["tx_pub"]] + e["additional"][e["index"]:e["index"] + 1]
    for R_bytes in keys:
        R = decode(R_bytes)
        if R is None:
            continue
        derivation = encode(mul(8 * a % l, R))
        x = (sc(hs(derivation + varint(e["index"]))) + b + m) % l
        if encode(mul(x, G)) == e["key"]:
            return encode(mul(x, hash_to_point(e["key"])))
    raise Malformed("the output is not the account's")


# ---------------------------------------------------------------- commands

def main(argv):
    command, path = argv[1], argv[2]
    cipher_key, view_secret = bytes.fromhex(argv[3]), bytes.fromhex(argv[4])
    data = open(path, "rb").read()
    if command == "seal":
        version = int(argv[6]) if len(argv) > 6 else VERSION
        open(argv[5], "wb").write(seal(data, cipher_key, view_secret, version))
        return 0
    opened = open_file(data, cipher_key, view_secret)
    if command == "payload":
        open(argv[5], "wb").write(opened["payload"])
        return 0
    parsed = parse_payload(opened["payload"])
    if command == "open":
        print("magic", "ok" if opened["magic"] else "bad")
        print("version", opened["version"])
        print("signature", "ok" if opened["signature"] else "bad")
        print("spend", parsed["spend"].hex())
        print("view", parsed["view"].hex())
        print("offset", parsed["offset"])
        print("total", parsed["total"])
        print("records", len(parsed["records"]))
        for i, e in enumerate(parsed["records"]):
            print("record", parsed["offset"] + i, e["key"].hex(), e["index"], e["global"], e["tx_pub"].hex(),
                  e["flags"], e["amount"], ",".join(k.hex() for k in e["additional"]) or "-", *e["subaddr"])
        return 0
    if command == "key-images":
        spend_secret = bytes.fromhex(argv[5])
        for i, e in enumerate(parsed["records"]):
            print("key_image", parsed["offset"] + i, key_image(e, view_secret, spend_secret).hex())
        return 0
    raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
