#!/usr/bin/python3
"""Independent reader of a transaction blob: the prefix (version, unlock time, inputs with
their key offsets and key images, outputs with their view tags, extra), the RingCT base
(type, fee, hidden amounts, output commitments), the prunable part (range proofs, ring
signatures, pseudo outputs), and the hashes taken over them with Cryptodome's Keccak: the
prefix hash, the transaction id and the message the ring signatures sign. Nothing here
comes from the program under test; the byte reader is the cache reader's.

As a module: parse(blob) gives a dict; prefix_hash(), tx_id(), signed_message() and
encode_rct_base() work on it. As a program: reads hex blobs, one a line, and prints each
as one JSON line.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from Cryptodome.Hash import keccak  # noqa: E402

from cache_reader import Malformed, Reader  # noqa: E402

RCT_NULL, RCT_FULL, RCT_SIMPLE, RCT_BP, RCT_BP2, RCT_CLSAG, RCT_BPPLUS = range(7)
MAX_COUNT = 2**32 - 1


def keccak256(data):
    return keccak.new(digest_bits=256, data=bytes(data)).digest()


def write_varint(value):
    out = bytearray()
    while value > 0x7F:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def read_input(r):
    tag = r.take(1)[0]
    if tag == 0xFF:
        return {"kind": "gen", "height": r.varint()}
    if tag == 0x00:
        return {"kind": "script", "prev": r.key(), "prevout": r.varint(), "sigset": r.string()}
    if tag == 0x01:
        prev, prevout = r.key(), r.varint()
        script = {"keys": r.seq(r.key), "script": r.string()}
        return {"kind": "scripthash", "prev": prev, "prevout": prevout, "script": script, "sigset": r.string()}
    if tag == 0x02:
        return {"kind": "key", "amount": r.varint(), "key_offsets": r.seq(r.varint), "key_image": r.key()}
    if tag == 0x03:
        return {"kind": "stake", "transaction_id": r.key(), "output_index": r.varint(), "authorization": r.take(64)}
    raise Malformed("input tag %#x" % tag)


def read_output(r):
    out = {"amount": r.varint()}
    tag = r.take(1)[0]
    if tag == 0x00:
        out.update(kind="script", keys=r.seq(r.key), script=r.string())
    elif tag == 0x01:
        out.update(kind="scripthash", hash=r.key())
    elif tag == 0x02:
        out.update(kind="key", key=r.key())
    elif tag == 0x03:
        out.update(kind="tagged_key", key=r.key(), view_tag=r.take(1)[0])
    elif tag == 0x04:
        out.update(kind="stake", key=r.key(), view_tag=r.take(1)[0], principal=r.varint(), term_days=r.varint(16))
    else:
        raise Malformed("output tag %#x" % tag)
    return out


def read_prefix(r):
    version = r.varint()
    if version not in (1, 2, 3):
        raise Malformed("transaction version %d" % version)
    p = {"version": version, "unlock_time": r.varint()}
    p["staking_fee"] = r.varint() if version == 3 else 0
    p["vin"] = r.seq(lambda: read_input(r))
    p["vout"] = r.seq(lambda: read_output(r))
    p["extra"] = r.string()
    return p


def signature_count(i):
    return len(i["key_offsets"]) if i["kind"] == "key" else 0


def absolute_offsets(tx, index):
    """The ring of input `index` as global output indices (the prefix stores differences)."""
    absolute, total = [], 0
    for offset in tx["vin"][index]["key_offsets"]:
        total += offset
        absolute.append(total)
    return absolute


def read_base(r, inputs, outputs):
    base = {"type": r.take(1)[0]}
    t = base["type"]
    if t == RCT_NULL:
        return base
    if t > RCT_BPPLUS:
        raise Malformed("RingCT type %d" % t)
    base["fee"] = r.varint()
    base["pseudo_outs"] = [r.key() for _ in range(inputs)] if t == RCT_SIMPLE else []
    if t in (RCT_BP2, RCT_CLSAG, RCT_BPPLUS):
        base["ecdh"] = [{"amount": r.take(8)} for _ in range(outputs)]
    else:
        base["ecdh"] = [{"mask": r.key(), "amount": r.key()} for _ in range(outputs)]
    base["out_pk"] = [r.key() for _ in range(outputs)]
    return base


def read_key_vector(r):
    return r.seq(r.key)


def read_bulletproof(r):
    p = {k: r.key() for k in ("A", "S", "T1", "T2", "taux", "mu")}
    p["L"], p["R"] = read_key_vector(r), read_key_vector(r)
    p.update({k: r.key() for k in ("a", "b", "t")})
    if not p["L"] or len(p["L"]) != len(p["R"]):
        raise Malformed("Bulletproof with %d L and %d R" % (len(p["L"]), len(p["R"])))
    return p


def read_bulletproof_plus(r):
    p = {k: r.key() for k in ("A", "A1", "B", "r1", "s1", "d1")}
    p["L"], p["R"] = read_key_vector(r), read_key_vector(r)
    if not p["L"] or len(p["L"]) != len(p["R"]):
        raise Malformed("Bulletproof+ with %d L and %d R" % (len(p["L"]), len(p["R"])))
    return p


def proof_capacity(proofs):
    # Each proof covers 2^(rounds - 6) amounts.
    return sum(1 << (len(p["L"]) - 6) if len(p["L"]) >= 6 else 0 for p in proofs)


def read_prunable(r, t, inputs, outputs, mixin):
    if max(inputs, outputs, mixin) >= MAX_COUNT:
        raise Malformed("count at or above 2^32 - 1")
    p = {"range_sigs": [], "bulletproofs": [], "bulletproofs_plus": [], "mgs": [], "clsags": [], "pseudo_outs": []}
    if t in (RCT_FULL, RCT_SIMPLE):
        p["range_sigs"] = [r.take(6176) for _ in range(outputs)]
    elif t in (RCT_BP, RCT_BP2, RCT_CLSAG):
        n = r.u32() if t == RCT_BP else r.varint(32)
        if n > outputs:
            raise Malformed("%d proofs for %d outputs" % (n, outputs))
        p["bulletproofs"] = [read_bulletproof(r) for _ in range(n)]
        if proof_capacity(p["bulletproofs"]) < outputs:
            raise Malformed("proofs cover fewer amounts than outputs")
    elif t == RCT_BPPLUS:
        n = r.varint(32)
        if n > outputs:
            raise Malformed("%d proofs for %d outputs" % (n, outputs))
        p["bulletproofs_plus"] = [read_bulletproof_plus(r) for _ in range(n)]
        if proof_capacity(p["bulletproofs_plus"]) < outputs:
            raise Malformed("proofs cover fewer amounts than outputs")
    if t in (RCT_CLSAG, RCT_BPPLUS):
        p["clsags"] = [{"s": [r.key() for _ in range(mixin + 1)], "c1": r.key(), "D": r.key()} for _ in range(inputs)]
    else:
        rows = inputs + 1 if t == RCT_FULL else 2
        count = 1 if t == RCT_FULL else inputs
        p["mgs"] = [{"ss": [[r.key() for _ in range(rows)] for _ in range(mixin + 1)], "cc": r.key()}
                    for _ in range(count)]
    if t >= RCT_BP:
        p["pseudo_outs"] = [r.key() for _ in range(inputs)]
    return p


def parse(blob):
    """The transaction of a whole blob; Malformed when it does not read or bytes are left."""
    r = Reader(bytes(blob))
    tx = read_prefix(r)
    tx["prefix_size"] = r.pos
    tx["signatures"] = []
    tx["rct"] = None
    if tx["version"] == 1:
        tx["unprunable_size"] = r.pos
        for i in tx["vin"]:
            n = signature_count(i)
            if r.left() < 64 * n:
                raise Malformed("ring signatures cut short")
            tx["signatures"].append([r.take(64) for _ in range(n)])
    elif tx["vin"]:
        inputs, outputs = len(tx["vin"]), len(tx["vout"])
        tx["rct"] = read_base(r, inputs, outputs)
        tx["unprunable_size"] = r.pos
        if tx["rct"]["type"] != RCT_NULL:
            first = tx["vin"][0]
            mixin = len(first["key_offsets"]) - 1 if first["kind"] == "key" else 0
            if mixin < 0:
                raise Malformed("first input without ring members")
            tx["rct"]["prunable"] = read_prunable(r, tx["rct"]["type"], inputs, outputs, mixin)
    else:
        tx["unprunable_size"] = r.pos
    if r.left():
        raise Malformed("%d bytes after the transaction" % r.left())
    tx["blob"] = bytes(blob)
    return tx


def encode_rct_base(base):
    """The base as the transaction writes it (and as the signed message binds it)."""
    t = base["type"]
    out = bytes([t])
    if t == RCT_NULL:
        return out
    out += write_varint(base["fee"]) + b"".join(base["pseudo_outs"])
    for e in base["ecdh"]:
        out += e["amount"] if t in (RCT_BP2, RCT_CLSAG, RCT_BPPLUS) else e["mask"] + e["amount"]
    return out + b"".join(base["out_pk"])


def prefix_hash(tx):
    return keccak256(tx["blob"][:tx["prefix_size"]])


def tx_id(tx):
    blob = tx["blob"]
    if tx["version"] == 1:
        return keccak256(blob)
    base = keccak256(blob[tx["prefix_size"]:tx["unprunable_size"]])
    rct = tx["rct"]
    prunable = bytes(32) if rct is None or rct["type"] == RCT_NULL else keccak256(blob[tx["unprunable_size"]:])
    return keccak256(prefix_hash(tx) + base + prunable)


def proof_words(rct):
    p = rct["prunable"]
    words = []
    if rct["type"] == RCT_BPPLUS:
        for b in p["bulletproofs_plus"]:
            words += [b[k] for k in ("A", "A1", "B", "r1", "s1", "d1")] + b["L"] + b["R"]
    elif rct["type"] in (RCT_BP, RCT_BP2, RCT_CLSAG):
        for b in p["bulletproofs"]:
            words += [b[k] for k in ("A", "S", "T1", "T2", "taux", "mu")] + b["L"] + b["R"] + [b["a"], b["b"], b["t"]]
    else:
        for s in p["range_sigs"]:
            # asig is s0 (64 keys), s1 (64 keys), ee; then Ci (64 keys): the same order.
            words += [s[i:i + 32] for i in range(0, len(s), 32)]
    return words


def signed_message(tx, base=None):
    """What every ring signature of the transaction signs; `base` replaces the RingCT base."""
    rct = tx["rct"]
    encoded = encode_rct_base(base if base is not None else rct)
    return keccak256(prefix_hash(tx) + keccak256(encoded) + keccak256(b"".join(proof_words(rct))))


def to_json(value):
    if isinstance(value, (bytes, bytearray)):
        return value.hex()
    if isinstance(value, dict):
        return {k: to_json(v) for k, v in value.items() if k != "blob"}
    if isinstance(value, list):
        return [to_json(v) for v in value]
    return value


def main():
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            tx = parse(bytes.fromhex(line))
        except Malformed as e:
            print(json.dumps({"malformed": str(e)}))
            continue
        fields = to_json(tx)
        fields["prefix_hash"] = prefix_hash(tx).hex()
        fields["id"] = tx_id(tx).hex()
        print(json.dumps(fields))


if __name__ == "__main__":
    main()
