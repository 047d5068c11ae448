#!/usr/bin/python3
"""Independent model of the key-image export file that a full wallet writes for its
view-only twin, for the tests. From the program it takes only the cipher key (the slow
hash of the view secret key, checked by the slow-hash suite); the rest is done here:
ChaCha20 with the 8-byte IV (pycryptodome), the envelope's signature over
Keccak-256(IV || ciphertext) under the view key, the payload by hand, the ring signature
of every record (ring of one key: the output's) and the subgroup test of its key image,
on the Ed25519 model of the tree.

File:    "Pellar key image export", byte 0x03, IV (8), ciphertext, signature (64).
Payload: offset (u32 LE), spend public key, view public key, then per record the key
         image (32) and its signature c || r (64).

Commands print "name value..." lines:
  read FILE CIPHER_KEY_HEX VIEW_SECRET_HEX [OUTPUT_KEY_HEX ...]
      the layout; with output keys (record i against key i), each record's checks.
  reseal FILE CIPHER_KEY_HEX VIEW_SECRET_HEX OUT EDIT ...
      the same payload, edited, under a fresh IV and signature. Edits, in order:
      version=HH (the version byte), append=HEX, cut=N (last N payload bytes go),
      offset=N, sig=I (flip a bit of record I's signature), ki=I:HEX (record I's key
      image replaced), drop=N (records past the first N go).
  spent STORE_FOLDER KEY_IMAGE_HEX ...
      "spent" or "unspent" per key image, from the chain store's spent-key table.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "src", "crypto", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "src", "ringct", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "functional", "wallet"))

from Cryptodome.Cipher import ChaCha20  # noqa: E402
from Cryptodome.Hash import keccak  # noqa: E402

from ed25519_model import G, IDENTITY, add, decode, encode, l, mul  # noqa: E402
from rct_model import hash_to_point  # noqa: E402
from wallet_files import strip_armour  # noqa: E402

MAGIC = b"Pellar key image export"
VERSION = 3
HEADER = 4 + 32 + 32
RECORD = 32 + 64


def keccak256(data):
    return keccak.new(digest_bits=256, data=bytes(data)).digest()


def sc(b):
    return int.from_bytes(b, "little")


def hs(data):
    return sc(keccak256(data)) % l


def le(v):
    return (v % l).to_bytes(32, "little")


# A Schnorr signature (c, r) of a hash under pub: c == Hs(hash || pub || r·G + c·pub).
def envelope_signature_holds(message_hash, pub, sig):
    c, r = sc(sig[:32]), sc(sig[32:])
    P = decode(pub)
    if c >= l or r >= l or c == 0 or P is None:
        return False
    comm = add(mul(c, P), mul(r, G))
    return comm != IDENTITY and hs(message_hash + pub + encode(comm)) == c


def envelope_signature(message_hash, secret):
    pub = encode(mul(sc(secret), G))
    k = sc(os.urandom(64)) % l
    c = hs(message_hash + pub + encode(mul(k, G)))
    return le(c) + le(k - c * sc(secret))


def in_prime_subgroup(point_bytes):
    P = decode(point_bytes)
    return P is not None and mul(l, P) == IDENTITY


# Ring signature over one key P: with L = r·G + c·P and R = r·Hp(P) + c·I,
# c == Hs(message || L || R); the message is the key image's own bytes.
def record_holds(key_image, sig, output_key):
    I = decode(key_image)
    P = decode(output_key)
    c, r = sc(sig[:32]), sc(sig[32:])
    if I is None or P is None or c >= l or r >= l or not in_prime_subgroup(key_image):
        return False
    L = add(mul(r, G), mul(c, P))
    R = add(mul(r, hash_to_point(output_key)), mul(c, I))
    return hs(key_image + encode(L) + encode(R)) == c


def open_file(path, cipher_key, view_secret):
    data = strip_armour(open(path, "rb").read())
    env = data[len(MAGIC) + 1:]
    iv, ciphertext, sig = env[:8], env[8:-64], env[-64:]
    pub = encode(mul(sc(view_secret), G))
    return {
        "magic": data[:len(MAGIC)] == MAGIC,
        "version": data[len(MAGIC)],
        "envelope": len(env) >= 72 and envelope_signature_holds(keccak256(iv + ciphertext), pub, sig),
        "payload": ChaCha20.new(key=cipher_key, nonce=iv).encrypt(ciphertext),
    }


def seal(version, payload, cipher_key, view_secret):
    iv = os.urandom(8)
    ciphertext = ChaCha20.new(key=cipher_key, nonce=iv).encrypt(payload)
    return MAGIC + bytes([version]) + iv + ciphertext + envelope_signature(keccak256(iv + ciphertext), view_secret)


def cmd_read(path, cipher_key, view_secret, output_keys):
    f = open_file(path, cipher_key, view_secret)
    p = f["payload"]
    print("magic", "ok" if f["magic"] else "bad")
    print("version", f["version"])
    print("envelope", "ok" if f["envelope"] else "bad")
    print("payload_size", len(p))
    if len(p) < HEADER:
        return
    print("offset", struct.unpack_from("<I", p, 0)[0])
    print("spend", p[4:36].hex())
    print("view", p[36:68].hex())
    body = len(p) - HEADER
    if body % RECORD:
        print("records ragged")
        return
    n = body // RECORD
    print("records", n)
    for i in range(n):
        at = HEADER + i * RECORD
        ki, sig = p[at:at + 32], p[at + 32:at + 96]
        line = ["record", str(i), ki.hex(), "subgroup", "ok" if in_prime_subgroup(ki) else "bad"]
        if i < len(output_keys):
            line += ["signature", "ok" if record_holds(ki, sig, bytes.fromhex(output_keys[i])) else "bad"]
        print(" ".join(line))


def cmd_reseal(path, cipher_key, view_secret, out, edits):
    f = open_file(path, cipher_key, view_secret)
    version, p = f["version"], bytearray(f["payload"])
    for e in edits:
        name, value = e.split("=", 1)
        if name == "version":
            version = int(value, 16)
        elif name == "append":
            p += bytes.fromhex(value)
        elif name == "cut":
            del p[len(p) - int(value):]
        elif name == "offset":
            p[0:4] = struct.pack("<I", int(value))
        elif name == "sig":
            p[HEADER + int(value) * RECORD + 40] ^= 0x01
        elif name == "ki":
            i, ki = value.split(":")
            at = HEADER + int(i) * RECORD
            p[at:at + 32] = bytes.fromhex(ki)
        elif name == "drop":
            del p[HEADER + int(value) * RECORD:]
        else:
            raise SystemExit("unknown edit " + e)
    with open(out, "wb") as o:
        o.write(seal(version, bytes(p), cipher_key, view_secret))
    print("sealed", out)


def cmd_spent(folder, key_images):
    import lmdb
    env = lmdb.open(folder, readonly=True, lock=False, max_dbs=64, subdir=True)
    spent = set()
    with env.begin() as txn:
        cur = txn.cursor(db=env.open_db(b"spent_keys", txn=txn, create=False, dupsort=True))
        for _, v in cur:
            spent.add(bytes(v[:32]))
    env.close()
    for k in key_images:
        print("spent" if bytes.fromhex(k) in spent else "unspent", k)


def main(argv):
    if len(argv) >= 4 and argv[1] == "read":
        cmd_read(argv[2], bytes.fromhex(argv[3]), bytes.fromhex(argv[4]), argv[5:])
    elif len(argv) >= 6 and argv[1] == "reseal":
        cmd_reseal(argv[2], bytes.fromhex(argv[3]), bytes.fromhex(argv[4]), argv[5], argv[6:])
    elif len(argv) >= 3 and argv[1] == "spent":
        cmd_spent(argv[2], argv[3:])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
