#!/usr/bin/python3
"""Independent reader of the transaction-set files that a view-only wallet and its signer
exchange, for the tests. Nothing here comes from the program but the cipher key (the slow
hash of the view secret key, which the slow-hash suite checks): the text armour by base64,
the envelope's signature (over Keccak(IV || ciphertext), checked with the Ed25519 model of
the tree), ChaCha20 with an 8-byte nonce from pycryptodome, the records by hand, key
images from the account's secret keys with the RingCT model's hash-to-point.

Commands print "name value..." lines:
  unsigned FILE CIPHER_KEY_HEX VIEW_SECRET_HEX
  signed FILE CIPHER_KEY_HEX VIEW_SECRET_HEX
  key-images FILE CIPHER_KEY_HEX VIEW_SECRET_HEX SPEND_SECRET_HEX
      the key image of every output an unsigned set carries, by position.
  reseal FILE CIPHER_KEY_HEX VIEW_SECRET_HEX OUT HEX_TO_APPEND [FIRST_BYTE_HEX]
      the same set with bytes appended to its body (and its first byte, the body
      version, replaced), under a fresh IV and signature.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "src", "ringct", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "src", "crypto", "tools"))

from Cryptodome.Cipher import ChaCha20  # noqa: E402

import tx_blob_reader  # noqa: E402
from cache_reader import Malformed, Reader  # noqa: E402
from ed25519_model import G, IDENTITY, add, decode, encode, l, mul  # noqa: E402
from rct_model import hash_to_point, hs, keccak256  # noqa: E402
from wallet_files import strip_armour, write_varint  # noqa: E402

UNSIGNED_MAGIC = b"Pellar unsigned tx set"
SIGNED_MAGIC = b"Pellar signed tx set"


def sc(b):
    return int.from_bytes(b, "little")


def le(v):
    return (v % l).to_bytes(32, "little")


# ---------------------------------------------------------------- envelope

def signature_holds(message_hash, pub, sig):
    c, r = sc(sig[:32]), sc(sig[32:])
    if c >= l or r >= l or c == 0:
        return False
    P = decode(pub)
    if P is None:
        return False
    comm = add(mul(c, P), mul(r, G))
    if comm == IDENTITY:
        return False
    return sc(hs(message_hash + pub + encode(comm))) == c


def make_signature(message_hash, secret):
    pub = encode(mul(sc(secret), G))
    k = sc(os.urandom(64)) % l
    c = sc(hs(message_hash + pub + encode(mul(k, G))))
    return le(c) + le(k - c * sc(secret))


def open_set(path, magic, cipher_key, view_secret):
    data = strip_armour(open(path, "rb").read())
    assert data[:len(magic)] == magic, "magic"
    version = data[len(magic)]
    env = data[len(magic) + 1:]
    iv, ciphertext, sig = env[:8], env[8:-64], env[-64:]
    pub = encode(mul(sc(view_secret), G))
    ok = signature_holds(keccak256(iv + ciphertext), pub, sig)
    body = ChaCha20.new(key=cipher_key, nonce=iv).encrypt(ciphertext)
    return version, ok, body


def seal(magic, version, body, cipher_key, view_secret):
    iv = os.urandom(8)
    ciphertext = ChaCha20.new(key=cipher_key, nonce=iv).encrypt(body)
    return magic + bytes([version]) + iv + ciphertext + make_signature(keccak256(iv + ciphertext), view_secret)


# ---------------------------------------------------------------- records

def read_destination(r):
    return {"text": r.string(), "amount": r.varint(), "spend": r.key(), "view": r.key(),
            "is_subaddress": r.boolean(), "is_integrated": r.boolean()}


def read_source(r):
    ring = r.seq(lambda: r.pair(r.varint, lambda: (r.key(), r.key())))
    s = {"ring": ring, "real_output": r.u64(), "real_tx_key": r.key(), "real_additional": r.seq(r.key),
         "real_index_in_tx": r.u64(), "amount": r.u64(), "is_rct": r.boolean(), "mask": r.key(),
         "multisig": r.take(128)}
    if s["real_output"] >= len(ring):
        raise Malformed("spent output outside its ring")
    return s


def read_construction(r):
    c = {"sources": r.seq(lambda: read_source(r)), "change": read_destination(r),
         "splitted": r.seq(lambda: read_destination(r)), "selected": r.seq(r.varint), "extra": r.string(),
         "unlock_time": r.u64(), "flags": r.take(1)[0]}
    r.varint()  # the configuration's version
    c["range_proof_kind"] = r.varint()
    c["bp_version"] = r.varint()
    c["dests"] = r.seq(lambda: read_destination(r))
    c["subaddr_account"] = r.u32()
    c["subaddr_indices"] = r.seq(lambda: r.varint(32))
    return c


def read_exported(r):
    if r.varint() == 0:
        raise Malformed("exported record version 0")
    e = {"key": r.key(), "index": r.varint(), "global": r.varint(), "tx_pub": r.key(), "flags": r.take(1)[0],
         "amount": r.varint(), "additional": r.seq(r.key)}
    e["subaddr"] = (r.varint(32), r.varint(32))
    return e


def read_transaction(r):
    start = r.pos
    tx = tx_blob_reader.read_prefix(r)
    if tx["version"] == 1 or not tx["vin"]:
        raise Malformed("a set carries RingCT transactions only")
    inputs, outputs = len(tx["vin"]), len(tx["vout"])
    base = tx_blob_reader.read_base(r, inputs, outputs)
    if base["type"] != tx_blob_reader.RCT_NULL:
        mixin = len(tx["vin"][0]["key_offsets"]) - 1
        tx_blob_reader.read_prunable(r, base["type"], inputs, outputs, mixin)
    return tx_blob_reader.parse(r.data[start:r.pos])


def read_pending(r):
    p = {"version": r.varint(), "tx": read_transaction(r), "dust": r.u64(), "fee": r.u64(), "dust_in_fee": r.boolean(),
         "change": read_destination(r), "selected": r.seq(r.varint), "key_images": r.string(), "tx_key": r.key(),
         "additional_keys": r.seq(r.key), "dests": r.seq(lambda: read_destination(r)),
         "construction": read_construction(r)}
    if r.varint() != 0:
        raise Malformed("multisig signatures in a signed set")
    if p["version"] >= 1:
        p["entropy"] = r.key()
    return p


def parse_unsigned_body(body):
    r = Reader(body)
    u = {"version": r.varint()}
    u["records"] = r.seq(lambda: read_construction(r))
    if r.varint() != 3:
        raise Malformed("outputs tuple without its count 3")
    u["offset"], u["total"] = r.varint(), r.varint()
    u["outputs"] = r.seq(lambda: read_exported(r))
    if r.left():
        raise Malformed("%d bytes after the set" % r.left())
    return u


def parse_signed_body(body):
    r = Reader(body)
    s = {"version": r.varint()}
    s["txs"] = r.seq(lambda: read_pending(r))
    s["key_images"] = r.seq(r.key)
    s["new_outputs"] = r.entries(r.key, r.key)
    if r.left():
        raise Malformed("%d bytes after the set" % r.left())
    return s


# ---------------------------------------------------------------- key images

def key_image_of(output, view_secret, spend_secret):
    if output["subaddr"] != (0, 0):
        raise Malformed("outputs of subaddresses are not modelled here")
    R = decode(output["tx_pub"])
    derivation = encode(mul(8 * sc(view_secret) % l, R))
    x = (sc(hs(derivation + write_varint(output["index"]))) + sc(spend_secret)) % l
    if encode(mul(x, G)) != output["key"]:
        raise Malformed("the output is not the account's")
    return encode(mul(x, hash_to_point(output["key"])))


# ---------------------------------------------------------------- commands

def hx(b):
    return bytes(b).hex()


def show_destination(d):
    return "%d %s%s" % (d["amount"], hx(d["spend"]), hx(d["view"]))


def show_header(path, magic, cipher_key, view_secret, parse_body):
    version, ok, body = open_set(path, magic, cipher_key, view_secret)
    print("magic", magic.decode())
    print("file_version", version)
    print("signature", "ok" if ok else "bad")
    parsed = parse_body(body)
    print("body_version", parsed["version"])
    return parsed


def cmd_unsigned(path, cipher_key, view_secret):
    u = show_header(path, UNSIGNED_MAGIC, cipher_key, view_secret, parse_unsigned_body)
    print("records", len(u["records"]))
    for i, c in enumerate(u["records"]):
        ascending = all(all(a[0] < b[0] for a, b in zip(s["ring"], s["ring"][1:])) for s in c["sources"])
        print("record", i, "inputs", len(c["sources"]), "rings", " ".join(str(len(s["ring"])) for s in c["sources"]),
              "ascending", int(ascending), "in", sum(s["amount"] for s in c["sources"]),
              "unlock", c["unlock_time"])
        for d in c["splitted"]:
            print("split", i, show_destination(d))
        print("change", i, show_destination(c["change"]))
        for d in c["dests"]:
            print("dest", i, show_destination(d))
        print("selected", i, " ".join(str(s) for s in c["selected"]))
    print("outputs", u["offset"], u["total"], len(u["outputs"]))
    for i, o in enumerate(u["outputs"]):
        print("output", u["offset"] + i, hx(o["key"]), o["amount"], o["flags"])


def cmd_signed(path, cipher_key, view_secret):
    s = show_header(path, SIGNED_MAGIC, cipher_key, view_secret, parse_signed_body)
    print("txs", len(s["txs"]))
    for i, p in enumerate(s["txs"]):
        print("tx", i, hx(tx_blob_reader.tx_id(p["tx"])), "tx_key", hx(p["tx_key"]), "additional",
              len(p["additional_keys"]), "fee", p["fee"], "hex", hx(p["tx"]["blob"]))
    print("key_images", len(s["key_images"]))
    for i, k in enumerate(s["key_images"]):
        print("key_image", i, hx(k))
    print("new_outputs", len(s["new_outputs"]))
    for key, image in s["new_outputs"]:
        print("new_output", hx(key), hx(image))


def cmd_key_images(path, cipher_key, view_secret, spend_secret):
    _, ok, body = open_set(path, UNSIGNED_MAGIC, cipher_key, view_secret)
    assert ok, "signature"
    u = parse_unsigned_body(body)
    for i, o in enumerate(u["outputs"]):
        print("key_image", u["offset"] + i, hx(key_image_of(o, view_secret, spend_secret)))


def cmd_reseal(path, cipher_key, view_secret, out, extra, first=None):
    data = strip_armour(open(path, "rb").read())
    magic = UNSIGNED_MAGIC if data.startswith(UNSIGNED_MAGIC) else SIGNED_MAGIC
    version, ok, body = open_set(path, magic, cipher_key, view_secret)
    assert ok, "signature"
    if first is not None:
        body = first + body[1:]
    with open(out, "wb") as f:
        f.write(seal(magic, version, body + extra, cipher_key, view_secret))
    print("resealed", len(body) + len(extra))


def main(argv):
    cmd, args = argv[1], argv[2:]
    if cmd in ("unsigned", "signed", "key-images", "reseal"):
        path, cipher_key, view_secret = args[0], bytes.fromhex(args[1]), bytes.fromhex(args[2])
        if cmd == "unsigned":
            cmd_unsigned(path, cipher_key, view_secret)
        elif cmd == "signed":
            cmd_signed(path, cipher_key, view_secret)
        elif cmd == "key-images":
            cmd_key_images(path, cipher_key, view_secret, bytes.fromhex(args[3]))
        else:
            first = bytes.fromhex(args[5]) if len(args) > 5 else None
            cmd_reseal(path, cipher_key, view_secret, args[3], bytes.fromhex(args[4]), first)
        return 0
    print("unknown command", cmd, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
