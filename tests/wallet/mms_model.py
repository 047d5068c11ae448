#!/usr/bin/python3
"""An independent model of the message store's signer arithmetic, never our C++:
Keccak-256 from Cryptodome, the ed25519 base point multiple from python3-nacl, the slow
hash from the plain references beside its vectors (tests/data/slow_hash) and Skein from
python3-botan.

Usage: mms_model.py QUESTION JSON; prints one answer a line.
  checksum {"n":N,"m":M,"signers":[{"transport":T,"spend":HEX|null,"view":HEX|null}]}
      the 8 hex digits of the config checksum
  token_ok {"tokens":[T, ...]}        1 or 0 per token: 13 characters, "mms" and
      10 hex digits whose fifth byte is the first Keccak byte of the first four
  token_keys {"token":T}              secret key, public key, channel passphrase
  auto_config_data {"label":L,"transport":T,"spend":HEX,"view":HEX}
      hex of the payload: varint 0, label, transport address, both keys
  sent {"record":PATH,"secrets":{VIEW_PUBLIC_HEX:VIEW_SECRET_HEX},"tries":K,"until":U}
      one line per sendMessage in the stand-in's record: "<n> <to> <from> <checks>
      <plain> <source address> <destination address>", checks "ok" when the transport
      addresses match the call's and the subject, the Keccak hash and the view-key signature
      hold, else the first failing one; plain the decrypted hex, "-" without the
      receiver's secret, "passed" when the K slow hashes allowed are used up (or U
      messages, when given, are decrypted already).
  sent {"record":PATH,"secrets":{...},"every":true,"from":F,"workers":W,"channels":{T:HEX}}
      the same lines, but every message from the F-th on (default 0) whose receiver's
      secret is known is tried, on W processes (default 1); a message with no destination
      address, sent to transport address T, is for the public key channels gives for T
      (an auto-config token's). plain is then the decrypted hex, "-" without the secret,
      or "before" for messages ahead of F. With "enough":E, messages are tried in order,
      each receiver kind (a channel, an address) only until E of its own have
      decrypted; plain is "enough" for the ones left untried.
  digests {"record":PATH}             one line per sendMessage: "<n> <hash> <ephemeral key>
      <iv> <timestamp>", the hex of the carried fields as they travelled
  tamper {"record":PATH,"n":N,"how":HOW}
      the inbox "message" field of the N-th sent message after HOW: "same" (a copy),
      "byte" (one content byte changed), "rehash" (content changed and its hash
      recomputed), "forged" (signed by another key), "stranger" (source replaced by a
      fresh address whose own view key signs), "elsewhere" (addressed to another wallet)
"""

import base64
import json
import os
import secrets
import sys
import time

import nacl.bindings
from Cryptodome.Hash import keccak

L = 2**252 + 27742317777372353535851937790883648493

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "wallet"))
sys.path.insert(0, os.path.join(ROOT, "tests", "data", "slow_hash"))


def k256(data):
    return keccak.new(digest_bits=256, data=data).digest()


def checksum(q):
    total = [0] * 32

    def add(h):
        for i in range(32):
            total[i] = (total[i] + h[i]) % 256

    add(k256(q["n"].to_bytes(4, "little")))
    add(k256(q["m"].to_bytes(4, "little")))
    for s in q["signers"]:
        add(k256(s["transport"].encode("latin-1")))
        if s.get("spend") is not None:
            add(k256(bytes.fromhex(s["spend"])))
            add(k256(bytes.fromhex(s["view"])))
    return [bytes(total[:4]).hex()]


def token_ok(q):
    out = []
    for t in q["tokens"]:
        ok = len(t) == 13 and t[:3] == "mms"
        if ok:
            try:
                b = bytes.fromhex(t[3:])
                ok = len(b) == 5 and k256(b[:4])[0] == b[4]
            except ValueError:
                ok = False
        out.append("1" if ok else "0")
    return out


def token_keys(q):
    token = q["token"].encode("latin-1")
    scalar = int.from_bytes(k256(token), "little") % L
    secret = scalar.to_bytes(32, "little")
    public = nacl.bindings.crypto_scalarmult_ed25519_base_noclamp(secret)
    passphrase = k256(token + b"chan").hex()
    return [secret.hex(), public.hex(), passphrase]


def varint(n):
    out = b""
    while True:
        b = n & 0x7F
        n >>= 7
        out += bytes([b | (0x80 if n else 0)])
        if not n:
            return out


def auto_config_data(q):
    label = q["label"].encode("latin-1")
    transport = q["transport"].encode("latin-1")
    payload = varint(0) + varint(len(label)) + label + varint(len(transport)) + transport
    payload += bytes.fromhex(q["spend"]) + bytes.fromhex(q["view"])
    return [payload.hex()]


def sent_messages(path):
    """The sendMessage calls in the record, as (to, from, subject text, field map)."""
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            ev = json.loads(line)
            if ev.get("event") != "call" or ev.get("method") != "sendMessage":
                continue
            params = ev["params"]
            subject = base64.b64decode(params[2], validate=True).decode("latin-1")
            inner = base64.b64decode(base64.b64decode(params[3], validate=True), validate=True)
            out.append((params[0], params[1], subject, json.loads(inner.decode("latin-1"))))
    return out


def blob(fields, key):
    return fields[key].encode("latin-1")


def slow_hash(data):
    """CryptoNight variant 0: the final hash the state's low two bits choose."""
    import cn_reference
    import final_hash_reference
    state = cn_reference.cn_state(data, 0)
    selector = state[0] & 3
    if selector == 0:
        return cn_reference.blake256(state)
    if selector == 1:
        return final_hash_reference.groestl(state, 256)
    if selector == 2:
        return final_hash_reference.jh(state, 256)
    import botan2
    h = botan2.HashFunction("Skein-512(256)")
    h.update(state)
    return h.final()


def message_key(job):
    secret_hex, public = job
    return slow_hash(derivation(bytes.fromhex(secret_hex), public))


def derivation(secret, public):
    import proof_model
    shared = proof_model.smul_raw(secret, public)
    return proof_model.smul_raw(proof_model.sc(8), shared)


def receiver_key(q, to, f):
    """The hex public key a message was encrypted to: the destination's view key, or for
    a message without a destination address the key of the channel it went to."""
    view = blob(f["destination_pellar_address"], "m_view_public_key")
    if view == bytes(32) and to in q.get("channels", {}):
        return q["channels"][to]
    return view.hex()


def sent(q):
    import proof_model
    from Cryptodome.Cipher import ChaCha20
    tries = q.get("tries", 0)
    until = q.get("until")
    messages = sent_messages(q["record"])
    every = q.get("every", False)
    start = q.get("from", 0)
    keys = {}
    jobs = {}
    if every:
        for n, (to, _, _, f) in enumerate(messages):
            secret = q["secrets"].get(receiver_key(q, to, f))
            if n >= start and secret is not None:
                jobs[n] = (secret, blob(f, "encryption_public_key"))
        # Each slow hash takes seconds in Python: spread them over the workers asked for.
        workers = max(1, q.get("workers", 1))
        enough = q.get("enough", 0)
        # With "enough", messages are taken in order, a worker's share at a time, from the
        # kinds (to a channel, to an address) that have not yet decrypted that many; a kind
        # done, or with no message left, takes no more slow hashes.
        kinds = {n: blob(messages[n][3]["destination_pellar_address"], "m_view_public_key") == bytes(32)
                 for n in jobs}
        pool = None
        if workers > 1 and len(jobs) > 1:
            import multiprocessing
            pool = multiprocessing.Pool(min(workers, len(jobs)))
        try:
            untried = list(jobs)
            while untried:
                if enough:
                    done = {k: 0 for k in set(kinds.values())}
                    for n in keys:
                        done[kinds[n]] += 1
                    untried = [n for n in untried if done[kinds[n]] < enough]
                    # No more of a kind at once than it still needs: every key derives.
                    need = {k: enough - v for k, v in done.items()}
                    chunk = []
                    for n in untried:
                        if len(chunk) < workers and need[kinds[n]] > 0:
                            chunk.append(n)
                            need[kinds[n]] -= 1
                else:
                    chunk = untried
                untried = [n for n in untried if n not in chunk]
                if not chunk:
                    break
                found = pool.map(message_key, [jobs[n] for n in chunk]) if pool else [message_key(jobs[n]) for n in chunk]
                keys.update(zip(chunk, found))
        finally:
            if pool:
                pool.close()
                pool.join()
    out = []
    for n, (to, frm, subject, f) in enumerate(messages):
        content = blob(f, "content")
        digest = blob(f, "hash")
        src_view = blob(f["source_pellar_address"], "m_view_public_key")
        dst_view = blob(f["destination_pellar_address"], "m_view_public_key")
        stamp = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(f["timestamp"]))
        if subject != "MMS V0 " + stamp:
            checks = "subject"
        elif k256(content) != digest:
            checks = "hash"
        elif not proof_model.check_signature(digest, src_view, blob(f, "signature")):
            checks = "signature"
        else:
            checks = "ok"
        secret = q["secrets"].get(dst_view.hex())
        plain = "-"
        if every:
            if n < start:
                plain = "before"
            elif n in keys:
                plain = ChaCha20.new(key=keys[n], nonce=blob(f, "iv")).decrypt(content).hex()
            elif n in jobs:
                plain = "enough"
        elif secret is not None:
            plain = "passed"
            if tries > 0 and until != 0:
                tries -= 1
                key = slow_hash(derivation(bytes.fromhex(secret), blob(f, "encryption_public_key")))
                plain = ChaCha20.new(key=key, nonce=blob(f, "iv")).decrypt(content).hex()
                until = None if until is None else until - 1
        if (f["source_transport_address"], f["destination_transport_address"]) != (frm, to):
            checks = "transport"
        src = blob(f["source_pellar_address"], "m_spend_public_key") + src_view
        dst = blob(f["destination_pellar_address"], "m_spend_public_key") + dst_view
        out.append("%d %s %s %s %s %s %s" % (n, to, frm, checks, plain or "empty", src.hex(), dst.hex()))
    return out


def tamper(q):
    import proof_model
    _, _, _, f = sent_messages(q["record"])[q["n"]]
    how = q["how"]

    def put(key, data):
        f[key] = data.decode("latin-1")

    content = bytearray(blob(f, "content"))
    if how in ("byte", "rehash"):
        content[len(content) // 2] ^= 0x01
        put("content", bytes(content))
    if how == "rehash":
        put("hash", k256(bytes(content)))
    if how == "forged":
        other = proof_model.sc(secrets.randbelow(L - 1) + 1)
        put("signature", proof_model.generate_signature(blob(f, "hash"), blob(f["source_pellar_address"],
                                                                          "m_view_public_key"), other))
    if how == "elsewhere":
        addr = f["destination_pellar_address"]
        addr["m_view_public_key"] = proof_model.base(proof_model.sc(secrets.randbelow(L - 1) + 1)).decode("latin-1")
    if how == "stranger":
        view = proof_model.sc(secrets.randbelow(L - 1) + 1)
        spend = proof_model.sc(secrets.randbelow(L - 1) + 1)
        addr = f["source_pellar_address"]
        addr["m_view_public_key"] = proof_model.base(view).decode("latin-1")
        addr["m_spend_public_key"] = proof_model.base(spend).decode("latin-1")
        put("signature", proof_model.generate_signature(blob(f, "hash"), proof_model.base(view), view))
    # Bytes above 0x7f travel raw, as the wallets write them.
    text = json.dumps(f, ensure_ascii=False).encode("latin-1")
    return [base64.b64encode(base64.b64encode(text)).decode("ascii")]


def digests(q):
    return ["%d %s %s %s %d" % (n, blob(f, "hash").hex(), blob(f, "encryption_public_key").hex(), blob(f, "iv").hex(),
                                f["timestamp"])
            for n, (_, _, _, f) in enumerate(sent_messages(q["record"]))]


def main():
    question = sys.argv[1]
    q = json.loads(sys.argv[2])
    answers = {"checksum": checksum, "token_ok": token_ok, "token_keys": token_keys,
               "auto_config_data": auto_config_data, "sent": sent, "digests": digests,
               "tamper": tamper}[question](q)
    print("\n".join(answers))


if __name__ == "__main__":
    main()
