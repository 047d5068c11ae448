#!/usr/bin/python3
"""An independent model of the message store's signer arithmetic, never our C++:
Keccak-256 from Cryptodome, the ed25519 base point multiple from python3-nacl.

Usage: mms_model.py QUESTION JSON; prints one answer a line.
  checksum {"n":N,"m":M,"signers":[{"transport":T,"spend":HEX|null,"view":HEX|null}]}
      the 8 hex digits of the config checksum
  token_ok {"tokens":[T, ...]}        1 or 0 per token: 13 characters, "mms" and
      10 hex digits whose fifth byte is the first Keccak byte of the first four
  token_keys {"token":T}              secret key, public key, channel passphrase
  auto_config_data {"label":L,"transport":T,"spend":HEX,"view":HEX}
      hex of the payload: varint 0, label, transport address, both keys
"""

import json
import sys

import nacl.bindings
from Cryptodome.Hash import keccak

L = 2**252 + 27742317777372353535851937790883648493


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


def main():
    question = sys.argv[1]
    q = json.loads(sys.argv[2])
    answers = {"checksum": checksum, "token_ok": token_ok, "token_keys": token_keys,
               "auto_config_data": auto_config_data}[question](q)
    print("\n".join(answers))


if __name__ == "__main__":
    main()
