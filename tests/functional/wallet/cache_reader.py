#!/usr/bin/python3
"""Independent reader of the wallet's cache file.

Decrypts a cache given its 32-byte key (ChaCha20 with an 8-byte nonce, from
pycryptodome), parses the "pellar wallet cache" record of versions 0 to 2 with its
own byte reader, and derives the subaddress spend keys from the view secret key and
the spend public key (Keccak-256 from Cryptodome, curve arithmetic from python3-nacl)
to compare with the record's table. Nothing here comes from the program under test.

As a module: decrypt_cache(), parse_cache(), derive_subaddress_keys(). As a program:
see --help; prints one "ok ..." line and exits 0 when every check passes.
"""
import argparse
import json
import struct
import sys

from Cryptodome.Cipher import ChaCha20
from Cryptodome.Hash import keccak
import nacl.bindings as sodium

MAGIC = b"pellar wallet cache"
L = 2**252 + 27742317777372353535851937790883648493


class Malformed(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def left(self):
        return len(self.data) - self.pos

    def take(self, n):
        if n > self.left():
            raise Malformed("short read of %d at %d" % (n, self.pos))
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def varint(self, bits=64):
        value, shift = 0, 0
        while True:
            if self.left() == 0:
                raise Malformed("input ends inside a varint at %d" % self.pos)
            byte = self.data[self.pos]
            self.pos += 1
            if byte == 0 and shift:
                raise Malformed("non-minimal varint")
            value |= (byte & 0x7F) << shift
            if not byte & 0x80:
                break
            shift += 7
        if value >> bits:
            raise Malformed("varint too wide for %d bits" % bits)
        return value

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def boolean(self):
        b = self.take(1)[0]
        if b > 1:
            raise Malformed("bool byte %d" % b)
        return bool(b)

    def key(self):
        return self.take(32)

    def string(self):
        n = self.varint()
        return self.take(n)

    def seq(self, element):
        n = self.varint()
        if n > self.left():
            raise Malformed("count %d above the bytes left" % n)
        return [element() for _ in range(n)]

    def pair(self, first, second):
        if self.varint() != 2:
            raise Malformed("pair without its count 2 at %d" % self.pos)
        return first(), second()

    def entries(self, key, value):
        return self.seq(lambda: self.pair(key, value))


def read_txin(r):
    tag = r.take(1)[0]
    if tag == 0xFF:
        return ("gen", r.varint())
    if tag == 0x02:
        amount = r.varint()
        offsets = r.seq(r.varint)
        return ("key", amount, offsets, r.key())
    raise Malformed("input kind %#x not read here" % tag)


def read_txout(r):
    amount = r.varint()
    tag = r.take(1)[0]
    if tag == 0x02:
        return (amount, "key", r.key())
    if tag == 0x03:
        return (amount, "tagged_key", r.key(), r.take(1))
    raise Malformed("output kind %#x not read here" % tag)


def read_prefix(r):
    version = r.varint()
    if version == 0 or version > 3:
        raise Malformed("transaction version %d" % version)
    p = {"version": version, "unlock_time": r.varint()}
    p["staking_fee"] = r.varint() if version == 3 else 0
    p["vin"] = r.seq(lambda: read_txin(r))
    p["vout"] = r.seq(lambda: read_txout(r))
    p["extra"] = r.string()
    return p


def read_rct_base(r, inputs, outputs):
    t = r.take(1)[0]
    base = {"type": t}
    if t == 0:
        return base
    if t > 6:
        raise Malformed("RingCT type %d" % t)
    base["fee"] = r.varint()
    if t == 2:
        base["pseudo_outs"] = [r.key() for _ in range(inputs)]
    compact = t in (4, 5, 6)
    base["ecdh"] = [r.take(8 if compact else 64) for _ in range(outputs)]
    base["out_pk"] = [r.key() for _ in range(outputs)]
    return base


def read_destination(r):
    return {"address": r.string(), "amount": r.varint(), "spend": r.key(), "view": r.key(),
            "is_subaddress": r.boolean(), "is_integrated": r.boolean()}


def read_multisig_info(r):
    return {"signer": r.key(), "nonce_pairs": r.seq(lambda: (r.key(), r.key())),
            "key_image_shares": r.seq(r.key)}


def read_transfer(r):
    t = {"block_height": r.u64(), "tx": read_prefix(r), "txid": r.key(),
         "internal_output_index": r.u64(), "global_output_index": r.u64(),
         "spent": r.boolean(), "frozen": r.boolean(), "spent_height": r.u64(),
         "key_image": r.key(), "mask": r.key(), "amount": r.u64(), "rct": r.boolean(),
         "key_image_known": r.boolean(), "key_image_request": r.boolean(), "pk_index": r.u64()}
    t["subaddr_index"] = (r.u32(), r.u32())
    t["key_image_partial"] = r.boolean()
    t["multisig_k"] = r.seq(r.key)
    t["multisig_info"] = r.seq(lambda: read_multisig_info(r))
    t["uses"] = r.seq(lambda: r.pair(r.varint, r.key))
    return t


def read_rings(r):
    return r.seq(lambda: r.pair(r.key, lambda: r.seq(r.varint)))


def read_unconfirmed(r):
    version = r.varint(32)
    u = {"version": version, "tx": read_prefix(r), "amount_in": r.varint(), "amount_out": r.varint(),
         "change": r.varint(), "sent_time": r.varint(), "dests": r.seq(lambda: read_destination(r)),
         "payment_id": r.key()}
    u["state"] = r.varint(32) if version != 0 else 0
    u["timestamp"] = r.varint()
    u["subaddr_account"] = r.varint(32)
    u["subaddr_indices"] = r.seq(lambda: r.varint(32))
    u["rings"] = read_rings(r)
    return u


def read_confirmed(r):
    version = r.varint(32)
    c = {"version": version, "tx": read_prefix(r) if version != 0 else None}
    for name in ("amount_in", "amount_out", "change", "block_height"):
        c[name] = r.varint()
    c["dests"] = r.seq(lambda: read_destination(r))
    c["payment_id"] = r.key()
    c["timestamp"] = r.varint()
    c["unlock_time"] = r.varint()
    c["subaddr_account"] = r.varint(32)
    c["subaddr_indices"] = r.seq(lambda: r.varint(32))
    c["rings"] = read_rings(r)
    return c


def read_payment(r):
    p = {"version": r.varint(32), "tx_hash": r.key(), "amount": r.varint(), "amounts": r.seq(r.varint),
         "fee": r.varint(), "block_height": r.varint(), "unlock_time": r.varint(),
         "timestamp": r.varint(), "coinbase": r.boolean()}
    p["subaddr_index"] = (r.u32(), r.u32())
    return p


def read_pool_payment(r):
    return {"version": r.varint(32), "pd": read_payment(r), "double_spend_seen": r.boolean()}


def read_address_book_row(r):
    return {"version": r.varint(32), "spend": r.key(), "view": r.key(), "payment_id": r.take(8),
            "description": r.string(), "is_subaddress": r.boolean(), "has_payment_id": r.boolean()}


def read_synced_tx(r):
    s = {"version": r.varint(32), "sync_index": r.varint()}
    tx = read_prefix(r)
    if tx["version"] != 1 and tx["vin"]:
        tx["rct"] = read_rct_base(r, len(tx["vin"]), len(tx["vout"]))
    s["tx"] = tx
    s["output_indices"] = r.seq(r.varint)
    s["height"] = r.varint()
    s["block_timestamp"] = r.varint()
    s["double_spend_seen"] = r.boolean()
    return s


def read_sync_state(r):
    return {"version": r.varint(32), "first_refresh_done": r.boolean(), "start_height": r.u64(),
            "txs": r.entries(r.key, lambda: read_synced_tx(r)), "refresh_from_block_height": r.u64(),
            "lookahead_major": r.varint(), "lookahead_minor": r.varint(), "refresh_type": r.varint(32)}


# Spans of the record's fields, so that callers can look at their raw bytes.
def parse_cache(plain):
    r = Reader(plain)
    if r.take(len(MAGIC)) != MAGIC:
        raise Malformed("wrong magic")
    c = {"version": r.varint(32)}
    spans = {}

    def field(name, read):
        start = r.pos
        c[name] = read()
        spans[name] = (start, r.pos)

    field("blockchain", lambda: {"version": r.varint(), "offset": r.varint(), "genesis": r.key(),
                                 "hashes": r.seq(r.key)})
    field("transfers", lambda: r.seq(lambda: read_transfer(r)))
    field("account_public_address", lambda: (r.key(), r.key()))
    field("key_images", lambda: r.entries(r.key, r.varint))
    field("unconfirmed_txs", lambda: r.entries(r.key, lambda: read_unconfirmed(r)))
    field("payments", lambda: r.entries(r.key, lambda: read_payment(r)))
    field("tx_keys", lambda: r.entries(r.key, r.key))
    field("confirmed_txs", lambda: r.entries(r.key, lambda: read_confirmed(r)))
    field("tx_notes", lambda: r.entries(r.key, r.string))
    field("unconfirmed_payments", lambda: r.entries(r.key, lambda: read_pool_payment(r)))
    field("pub_keys", lambda: r.entries(r.key, r.varint))
    field("address_book", lambda: r.seq(lambda: read_address_book_row(r)))
    field("scanned_pool_txs", lambda: (r.seq(r.key), r.seq(r.key)))
    field("subaddresses", lambda: r.entries(r.key, lambda: (r.u32(), r.u32())))
    field("subaddress_labels", lambda: r.seq(lambda: r.seq(r.string)))
    field("additional_tx_keys", lambda: r.entries(r.key, lambda: r.seq(r.key)))
    field("attributes", lambda: r.entries(r.string, r.string))
    field("account_tags", lambda: r.pair(lambda: r.entries(r.string, r.string), lambda: r.seq(r.string)))
    field("ring_history_saved", r.boolean)
    field("last_block_reward", r.u64)
    field("tx_device_aux", lambda: r.entries(r.key, r.string))
    field("device_last_key_image_sync", r.u64)
    field("cold_key_images", lambda: r.entries(r.key, r.key))
    field("rpc_client_secret_key", r.key)
    c["has_ever_refreshed_from_node"] = False
    c["background_sync_data"] = None
    if c["version"] >= 1:
        field("has_ever_refreshed_from_node", r.boolean)
    if c["version"] >= 2:
        field("background_sync_data", lambda: read_sync_state(r))
    if r.left():
        raise Malformed("%d bytes left over" % r.left())
    c["_spans"] = spans
    return c


def decrypt_cache(envelope, key):
    """The plain record of a cache file: 8-byte IV, varint length, ChaCha20 text."""
    r = Reader(envelope)
    iv = r.take(8)
    text = r.string()
    if r.left():
        raise Malformed("bytes after the cache envelope")
    return ChaCha20.new(key=key, nonce=iv).decrypt(text)


def keccak256(data):
    return keccak.new(digest_bits=256, data=data).digest()


def derive_subaddress_keys(view_secret, spend_public, majors, minors):
    """{spend key: (major, minor)} of the table: (0, 0) is the account's own key."""
    table = {}
    for major in range(majors):
        for minor in range(minors):
            if major == 0 and minor == 0:
                table[spend_public] = (0, 0)
                continue
            h = keccak256(b"SubAddr\0" + view_secret + struct.pack("<II", major, minor))
            m = (int.from_bytes(h, "little") % L).to_bytes(32, "little")
            point = sodium.crypto_core_ed25519_add(spend_public, sodium.crypto_scalarmult_ed25519_base_noclamp(m))
            table[point] = (major, minor)
    return table


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--cache", required=True, help="cache file")
    ap.add_argument("--key", required=True, help="cache key, 64 hex digits")
    ap.add_argument("--expect", help="JSON file with what the record must hold")
    ap.add_argument("--summary", action="store_true", help="print the parsed record as JSON (bytes as hex)")
    args = ap.parse_args()
    with open(args.cache, "rb") as f:
        envelope = f.read()
    plain = decrypt_cache(envelope, bytes.fromhex(args.key))
    c = parse_cache(plain)
    if args.summary:
        del c["_spans"]
        print(json.dumps(c, default=lambda b: b.hex(), sort_keys=True))
        return 0
    with open(args.expect) as f:
        expect = json.load(f)
    problems = []

    def check(ok, what):
        if not ok:
            problems.append(what)

    check(c["version"] == expect["version"], "version %d" % c["version"])
    spend, view = c["account_public_address"]
    check(spend.hex() == expect["spend_public"] and view.hex() == expect["view_public"], "account address")
    if "view_public" in expect and "view_secret" in expect:
        check(sodium.crypto_scalarmult_ed25519_base_noclamp(bytes.fromhex(expect["view_secret"])).hex()
              == expect["view_public"], "view key pair")
    if expect.get("new_wallet"):
        # A new wallet's empty containers: one 00 each, the tags 02 00 00, the pool sets 00 00.
        for name in ("transfers", "key_images", "unconfirmed_txs", "payments", "tx_keys", "confirmed_txs",
                     "tx_notes", "unconfirmed_payments", "pub_keys", "address_book", "additional_tx_keys",
                     "attributes", "tx_device_aux", "cold_key_images"):
            a, b = c["_spans"][name]
            check(plain[a:b] == b"\x00", "%s is not the empty byte" % name)
        a, b = c["_spans"]["scanned_pool_txs"]
        check(plain[a:b] == b"\x00\x00", "scanned pool sets")
        chain = c["blockchain"]
        check(chain["offset"] == 0 and chain["hashes"] == [chain["genesis"]], "chain holds the genesis id alone")
        check(chain["genesis"].hex() == expect["genesis"], "genesis id")
        sync = c["background_sync_data"]
        check(sync is not None and not sync["txs"], "background sync state")
    majors, minors = expect["lookahead"]
    derived = derive_subaddress_keys(bytes.fromhex(expect["view_secret"]), bytes.fromhex(expect["spend_public"]),
                                     majors, minors)
    stored = dict(c["subaddresses"])
    check(len(c["subaddresses"]) == len(stored), "repeated subaddress keys")
    check(stored == derived, "subaddress table differs from the derivation (%d stored, %d derived)"
          % (len(stored), len(derived)))
    check([[s.decode() for s in labels] for labels in c["subaddress_labels"]] == expect["labels"], "labels")
    if problems:
        for p in problems:
            print("FAIL", p)
        return 1
    print("ok version %d, %d subaddresses" % (c["version"], len(stored)))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Malformed as e:
        print("FAIL malformed:", e)
        sys.exit(1)
