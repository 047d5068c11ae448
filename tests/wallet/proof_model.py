#!/usr/bin/python3
"""Independent model of the wallet's proof texts: message signatures ("SigV1", "SigV2"),
transaction proofs of versions 1 and 2, the ring signatures of spend proofs and the bodies
and signatures of reserve proofs, over the curve operations of python3-nacl, Cryptodome's
Keccak and the hash-to-point of the integer curve model. Nothing here comes from the program under test.

  proof_model.py CASES.json

CASES.json is a list of objects, each with an "op"; one line is printed per case:

  message_hash  message (hex), spend, view (hex keys), mode       -> hash hex
  sign_v2       message, spend, view, secret, mode                -> "SigV2..." text
  sign_v1       message, public, secret                           -> "SigV1..." text
  verify        message, spend, view, text                        -> "valid V LEGACY KIND" | "invalid" | "header" | "decoding"
  tx_proof      kind ("out"/"in"), version, txid, message, view, spend, subaddress,
                tx_pubs, secrets (out: the tx keys; in: [view secret]) -> proof text
  tx_proof_check proof, txid, message, view, spend, subaddress, tx_pubs -> "1"/"0" per pair
  spend_proof_check store (LMDB folder), txid, message, proof     -> "1"/"0" per key input,
                                                                      or "length" when the text has the wrong length
  received      blob (hex), view, spend, secrets (the tx keys: main, then additional)
                                                                  -> the decoded sum paid to the address
  reserve_proof_check store, message, spend, view (the owner's address), proof
                -> "entries N sizes S,.. pairs M tx T images I keys K signed P received A,.. total S"
                   T, I, K: one "1"/"0" per entry (transaction proof, ring signature, the
                   output's subaddress among the pairs); P: one per pair (its signature)
Messages are hex so that any bytes can pass.
"""
import json
import os
import secrets as random_source
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "src", "crypto", "tools"))
sys.path.insert(0, os.path.join(ROOT, "tests", "functional", "wallet"))

import nacl.bindings as na  # noqa: E402
from Cryptodome.Hash import keccak  # noqa: E402

import ed25519_model  # noqa: E402

L = 2**252 + 27742317777372353535851937790883648493
ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"
# Characters of an encoded block of n bytes (n = 0..8).
BLOCK_CHARS = [0, 2, 3, 5, 6, 7, 9, 10, 11]
ZERO32 = bytes(32)
TAG = b"PellarMessageSignature\x00"


class Refused(Exception):
    pass


def keccak256(data):
    return keccak.new(digest_bits=256, data=bytes(data)).digest()


def sc(v):
    return (v % L).to_bytes(32, "little")


def num(b):
    return int.from_bytes(b, "little")


def hs(data):
    return sc(num(keccak256(data)))


def varint(n):
    out = bytearray()
    while n >= 0x80:
        out.append((n & 0x7F) | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)


# ---- base58 by 8-byte blocks


def b58_encode(data):
    out = ""
    for at in range(0, len(data), 8):
        block = data[at:at + 8]
        value = int.from_bytes(block, "big")
        chars = ""
        for _ in range(BLOCK_CHARS[len(block)]):
            value, digit = divmod(value, 58)
            chars = ALPHABET[digit] + chars
        out += chars
    return out


def b58_decode(text):
    out = b""
    for at in range(0, len(text), 11):
        chunk = text[at:at + 11]
        if len(chunk) not in BLOCK_CHARS:
            raise Refused("block size")
        size = BLOCK_CHARS.index(len(chunk))
        value = 0
        for ch in chunk:
            if ch not in ALPHABET:
                raise Refused("alphabet")
            value = value * 58 + ALPHABET.index(ch)
        if value >= 1 << (8 * size):
            raise Refused("block overflows")
        out += value.to_bytes(size, "big")
    return out


# ---- group operations (nacl); None stands for "does not decode"


def decodes(p):
    return ed25519_model.decode(p) is not None


def smul_raw(k, p):
    """k·P for a decodable P: libsodium when it takes the point and scalar, else the
    integer model (small-order parts, scalars of l and above)."""
    if not decodes(p):
        return None
    if num(k) < L and num(k) != 0:
        try:
            return na.crypto_scalarmult_ed25519_noclamp(k, p)
        except Exception:
            pass
    return ed25519_model.encode(ed25519_model.mul(num(k), ed25519_model.decode(p)))


def base(k):
    if num(k) % L == 0:
        return ed25519_model.encode(ed25519_model.IDENTITY)
    return na.crypto_scalarmult_ed25519_base_noclamp(sc(num(k)))


def padd(a, b):
    try:
        return na.crypto_core_ed25519_add(a, b)
    except Exception:
        A, B = ed25519_model.decode(a), ed25519_model.decode(b)
        return ed25519_model.encode(ed25519_model.add(A, B))


def hp(p):
    point, _ = ed25519_model.hash_map(keccak256(p))
    return ed25519_model.encode(ed25519_model.mul(8, point))


def canonical(s):
    return num(s) < L


# ---- plain signatures


def generate_signature(h, pub, sec):
    while True:
        k = random_source.randbelow(L - 1) + 1
        K = base(sc(k))
        c = num(hs(h + pub + K))
        if c == 0:
            continue
        r = (k - c * num(sec)) % L
        if r == 0:
            continue
        return sc(c) + sc(r)


def check_signature(h, pub, sig):
    if len(sig) != 64 or not decodes(pub):
        return False
    c, r = sig[:32], sig[32:]
    if not canonical(c) or not canonical(r) or num(c) == 0:
        return False
    K = padd(smul_raw(c, pub), base(r))
    if K == b"\x01" + bytes(31):
        return False
    return num(hs(h + pub + K)) == num(c)


def message_hash(message, spend, view, mode):
    return keccak256(TAG + spend + view + bytes([mode]) + varint(len(message)) + message)


def verify(message, spend, view, text):
    if text[:5] == "SigV1":
        version = 1
    elif text[:5] == "SigV2":
        version = 2
    else:
        return "header"
    try:
        sig = b58_decode(text[5:])
    except Refused:
        return "decoding"
    if len(sig) != 64:
        return "decoding"
    for kind, key in ((0, spend), (1, view)):
        h = keccak256(message) if version == 1 else message_hash(message, spend, view, kind)
        if check_signature(h, key, sig):
            return "valid %d %d %d" % (version, 1 if version == 1 else 0, kind)
    return "invalid"


# ---- transaction proofs

TXPROOF_SEP = keccak256(b"TXPROOF_V2")


def tx_proof_hash(prefix, R, A, B, D, X, Y, version):
    data = prefix + D + X + Y
    if version == 2:
        data += TXPROOF_SEP + R + A + (B if B is not None else ZERO32)
    return hs(data)


def generate_tx_proof(prefix, R, A, B, D, r, version):
    k = sc(random_source.randbelow(L - 1) + 1)
    X = smul_raw(k, B) if B is not None else base(k)
    Y = smul_raw(k, A)
    c = tx_proof_hash(prefix, R, A, B, D, X, Y, version)
    return c + sc(num(k) - num(c) * num(r))


def check_tx_proof(prefix, R, A, B, D, sig, version):
    if version not in (1, 2):
        return False
    for p in (R, A, D) + ((B,) if B is not None else ()):
        if not decodes(p):
            return False
    c, r = sig[:32], sig[32:]
    if not canonical(c) or not canonical(r):
        return False
    cR = smul_raw(c, R)
    X = padd(cR, smul_raw(r, B) if B is not None else base(r))
    Y = padd(smul_raw(c, D), smul_raw(r, A))
    return tx_proof_hash(prefix, R, A, B, D, X, Y, version) == c


def make_tx_proof(case):
    prefix = keccak256(bytes.fromhex(case["txid"]) + bytes.fromhex(case["message"]))
    A = bytes.fromhex(case["view"])
    B = bytes.fromhex(case["spend"]) if case["subaddress"] else None
    version = case["version"]
    text = ("OutProofV%d" if case["kind"] == "out" else "InProofV%d") % version
    if case["kind"] == "out":
        for s in case["secrets"]:
            r = bytes.fromhex(s)
            D = smul_raw(r, A)
            R = smul_raw(r, B) if B is not None else base(r)
            text += b58_encode(D) + b58_encode(generate_tx_proof(prefix, R, A, B, D, r, version))
    else:
        a = bytes.fromhex(case["secrets"][0])
        for tx_pub in case["tx_pubs"]:
            R = bytes.fromhex(tx_pub)
            D = smul_raw(a, R)
            text += b58_encode(D) + b58_encode(generate_tx_proof(prefix, A, R, B, D, a, version))
    return text


def check_tx_proof_text(case):
    proof = case["proof"]
    out = proof.startswith("Out")
    header = 10 if out else 9
    version = 1 if proof[header - 2:header] == "V1" else 2
    body = proof[header:]
    if len(body) % 132:
        return "size"
    prefix = keccak256(bytes.fromhex(case["txid"]) + bytes.fromhex(case["message"]))
    A = bytes.fromhex(case["view"])
    B = bytes.fromhex(case["spend"]) if case["subaddress"] else None
    marks = ""
    pubs = [bytes.fromhex(p) for p in case["tx_pubs"]]
    if len(body) // 132 != len(pubs):
        return "count"
    for i, R in enumerate(pubs):
        D = b58_decode(body[132 * i:132 * i + 44])
        sig = b58_decode(body[132 * i + 44:132 * i + 132])
        ok = check_tx_proof(prefix, R, A, B, D, sig, version) if out else check_tx_proof(prefix, A, R, B, D, sig,
                                                                                          version)
        marks += "1" if ok else "0"
    return marks


# ---- ring signatures of spend proofs over the node's store


def check_ring_signature(prefix, image, ring, sigs):
    if not decodes(image):
        return False
    buf = prefix
    total = 0
    I = image
    for P, sig in zip(ring, sigs):
        c, r = sig[:32], sig[32:]
        if not canonical(c) or not canonical(r) or not decodes(P):
            return False
        a = padd(smul_raw(c, P), base(r))
        b = padd(smul_raw(r, hp(P)), smul_raw(c, I))
        buf += a + b
        total += num(c)
    return (num(hs(buf)) - total) % L == 0


def check_spend_proof(case):
    import chain_store_reader
    import tx_blob_reader

    txid = bytes.fromhex(case["txid"])
    proof = case["proof"]
    with chain_store_reader.chain_store(case["store"]) as store:
        tx = tx_blob_reader.parse(store.tx_blob(txid))
        outputs = store.ringct_outputs()
        key_inputs = [i for i in tx["vin"] if i.get("kind") == "key"]
        total = sum(len(i["key_offsets"]) for i in key_inputs)
        if len(proof) != 12 + 88 * total or not proof.startswith("SpendProofV1"):
            return "length"
        prefix = keccak256(txid + bytes.fromhex(case["message"]))
        at = 12
        marks = ""
        for i in key_inputs:
            absolute, acc = [], 0
            for off in i["key_offsets"]:
                acc += off
                absolute.append(acc)
            if i["amount"] != 0:
                raise Refused("only amount-0 rings are read")
            ring = [outputs[g][0] for g in absolute]
            sigs = []
            for _ in ring:
                sigs.append(b58_decode(proof[at:at + 88]))
                at += 88
            marks += "1" if check_ring_signature(prefix, i["key_image"], ring, sigs) else "0"
        return marks


def received(case):
    """What the address gets in the transaction, decoded with the sender's keys: an output
    is the address's when Hs(8·r·A ‖ i)·G + B is its key, its amount the first eight bytes
    of the encrypted amount xor Keccak("amount" ‖ Hs(8·r·A ‖ i))."""
    import tx_blob_reader

    tx = tx_blob_reader.parse(bytes.fromhex(case["blob"]))
    A = bytes.fromhex(case["view"])
    B = bytes.fromhex(case["spend"])
    keys = [bytes.fromhex(k) for k in case["secrets"]]
    main_derivation = smul_raw(sc(8 * num(keys[0])), A)
    extra = [smul_raw(sc(8 * num(k)), A) for k in keys[1:]]
    total = 0
    for i, out in enumerate(tx["vout"]):
        candidates = [main_derivation] + ([extra[i]] if extra else [])
        for D in candidates:
            scalar = hs(D + varint(i))
            if padd(base(scalar), B) != out["key"]:
                continue
            if tx["version"] == 1 or tx["rct"] is None or tx["rct"]["type"] == 0:
                total += out["amount"]
            else:
                enc = tx["rct"]["ecdh"][i]["amount"][:8]
                stream = keccak256(b"amount" + scalar)[:8]
                total += int.from_bytes(bytes(a ^ b for a, b in zip(enc, stream)), "little")
            break
    return str(total)


# ---- reserve proofs: body read by hand, transactions from the node's store


def tx_extra_keys(extra):
    """The first transaction public key and the additional keys of an extra field."""
    main, additional, at = None, [], 0
    while at < len(extra):
        tag = extra[at]
        at += 1
        if tag == 0x01:
            if main is None:
                main = extra[at:at + 32]
            at += 32
        elif tag == 0x04:
            n, used = read_varint(extra, at)
            at = used
            additional = [extra[at + 32 * i:at + 32 * i + 32] for i in range(n)]
            at += 32 * n
        elif tag == 0x00:
            # padding runs to the end
            break
        elif tag == 0x02:
            n, at = read_varint(extra, at)
            at += n
        else:
            break
    return main, additional


def read_varint(data, at):
    value, shift = 0, 0
    while True:
        if at >= len(data):
            raise Refused("varint cut short")
        b = data[at]
        at += 1
        value |= (b & 0x7F) << shift
        shift += 7
        if not b & 0x80:
            return value, at


def parse_reserve_body(body):
    entries, at = [], 0
    n, at = read_varint(body, at)
    for _ in range(n):
        start = at
        _, at = read_varint(body, at)
        txid = body[at:at + 32]
        at += 32
        index, at = read_varint(body, at)
        e = {"txid": txid, "index": index}
        for name, width in (("shared", 32), ("image", 32), ("shared_sig", 64), ("image_sig", 64)):
            e[name] = body[at:at + width]
            if len(e[name]) != width:
                raise Refused("entry cut short")
            at += width
        e["size"] = at - start
        entries.append(e)
    m, at = read_varint(body, at)
    pairs = []
    for _ in range(m):
        count, at = read_varint(body, at)
        if count != 2:
            raise Refused("pair count")
        pairs.append((body[at:at + 32], body[at + 32:at + 96]))
        at += 96
    if at != len(body):
        raise Refused("trailing bytes")
    return entries, pairs


def check_reserve_proof(case):
    import chain_store_reader
    import tx_blob_reader

    proof = case["proof"]
    header = proof[:14]
    if header not in ("ReserveProofV1", "ReserveProofV2"):
        return "header"
    version = 1 if header == "ReserveProofV1" else 2
    entries, pairs = parse_reserve_body(b58_decode(proof[14:]))
    spend, view = bytes.fromhex(case["spend"]), bytes.fromhex(case["view"])
    prefix = keccak256(bytes.fromhex(case["message"]) + spend + view + b"".join(e["image"] for e in entries))
    pair_keys = [k for k, _ in pairs]
    tx_marks, image_marks, key_marks, amounts = "", "", "", []
    with chain_store_reader.chain_store(case["store"]) as store:
        for e in entries:
            tx = tx_blob_reader.parse(store.tx_blob(e["txid"]))
            out = tx["vout"][e["index"]]
            R, additional = tx_extra_keys(tx["extra"])
            ok = check_tx_proof(prefix, view, R, None, e["shared"], e["shared_sig"], version)
            if not ok and len(additional) == len(tx["vout"]):
                ok = check_tx_proof(prefix, view, additional[e["index"]], None, e["shared"], e["shared_sig"], version)
            tx_marks += "1" if ok else "0"
            image_marks += "1" if check_ring_signature(prefix, e["image"], [out["key"]], [e["image_sig"]]) else "0"
            scalar = hs(smul_raw(sc(8), e["shared"]) + varint(e["index"]))
            owner = na.crypto_core_ed25519_sub(out["key"], base(scalar))
            key_marks += "1" if owner in pair_keys else "0"
            if out["amount"]:
                amounts.append(out["amount"])
            else:
                enc = tx["rct"]["ecdh"][e["index"]]["amount"][:8]
                stream = keccak256(b"amount" + scalar)[:8]
                amounts.append(int.from_bytes(bytes(a ^ b for a, b in zip(enc, stream)), "little"))
    pair_marks = "".join("1" if check_signature(prefix, k, sig) else "0" for k, sig in pairs)
    return "entries %d sizes %s pairs %d tx %s images %s keys %s signed %s received %s total %d" % (
        len(entries), ",".join(str(e["size"]) for e in entries) or "-", len(pairs), tx_marks or "-",
        image_marks or "-", key_marks or "-", pair_marks or "-", ",".join(str(a) for a in amounts) or "-",
        sum(amounts))


def run(case):
    op = case["op"]
    msg = bytes.fromhex(case.get("message", ""))
    if op == "message_hash":
        return message_hash(msg, bytes.fromhex(case["spend"]), bytes.fromhex(case["view"]), case["mode"]).hex()
    if op == "sign_v2":
        spend, view = bytes.fromhex(case["spend"]), bytes.fromhex(case["view"])
        sec = bytes.fromhex(case["secret"])
        pub = base(sec)
        return "SigV2" + b58_encode(generate_signature(message_hash(msg, spend, view, case["mode"]), pub, sec))
    if op == "sign_v1":
        sec = bytes.fromhex(case["secret"])
        return "SigV1" + b58_encode(generate_signature(keccak256(msg), base(sec), sec))
    if op == "verify":
        return verify(msg, bytes.fromhex(case["spend"]), bytes.fromhex(case["view"]), case["text"])
    if op == "tx_proof":
        return make_tx_proof(case)
    if op == "tx_proof_check":
        return check_tx_proof_text(case)
    if op == "spend_proof_check":
        return check_spend_proof(case)
    if op == "received":
        return received(case)
    if op == "reserve_proof_check":
        return check_reserve_proof(case)
    raise Refused("unknown op " + op)


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    with open(argv[1]) as f:
        cases = json.load(f)
    for case in cases:
        print(run(case))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
