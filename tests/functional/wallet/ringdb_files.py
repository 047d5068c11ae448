#!/usr/bin/python3
"""Independent reader of the shared ring database, written from the record layout alone.

Reads the LMDB tables through mdb_dump (lmdb-utils), recomputes a ring record's 40-byte
key from a key image and a wallet key (Keccak-256 and ChaCha20 from pycryptodome) and
deciphers its value.

  ringdb_files.py tables <dir>
  ringdb_files.py ring <dir> <chain> <wallet key hex> <key image hex>   absolute ring or "none"
  ringdb_files.py marks <dir> <chain>                                  "amount/index" lines
  ringdb_files.py vectors                 the committed record vectors (tests/data/wallet/ringdb)
"""
import struct
import subprocess
import sys

from Cryptodome.Cipher import ChaCha20
from Cryptodome.Hash import keccak

# Fixed once for every ring database; the C++ side holds the same three values.
SALT = b"rings-db"
RING_VALUE_TAG = 0x01
RING_MARKER = 0x7476726C72696E67


def keccak256(data):
    h = keccak.new(digest_bits=256)
    h.update(data)
    return h.digest()


def iv_of(key_image, wallet_key, tag):
    data = key_image + wallet_key + SALT
    if tag:
        data += bytes([tag])
    return keccak256(data)[:8]


def chacha20(data, wallet_key, iv):
    # An 8-byte nonce selects the original form with a 64-bit block counter from 0.
    return ChaCha20.new(key=wallet_key, nonce=iv).encrypt(data)


def record_key(key_image, wallet_key):
    iv = iv_of(key_image, wallet_key, 0)
    return iv + chacha20(key_image, wallet_key, iv)


def varints(data):
    out, value, shift = [], 0, 0
    for b in data:
        value |= (b & 0x7F) << shift
        shift += 7
        if not b & 0x80:
            out.append(value)
            value, shift = 0, 0
    if shift:
        raise ValueError("value ends inside a varint")
    return out


def decrypt_value(value, key_image, wallet_key):
    """Relative offsets of a current-form value; None when the marker is not there."""
    plain = chacha20(value[8:], wallet_key, iv_of(key_image, wallet_key, RING_VALUE_TAG))
    numbers = varints(plain)
    if not numbers or numbers[0] != RING_MARKER:
        return None
    return numbers[1:]


def absolute(relative):
    out, total = [], 0
    for r in relative:
        total += r
        out.append(total)
    return out


def mdb_dump(directory, table):
    """(key bytes, value bytes) of every item, in the order mdb_dump gives them."""
    text = subprocess.run(["mdb_dump", "-s", table, directory], check=True, capture_output=True,
                          text=True).stdout
    lines = text.splitlines()
    start = lines.index("HEADER=END") + 1
    items = []
    body = lines[start:lines.index("DATA=END")]
    for i in range(0, len(body), 2):
        items.append((bytes.fromhex(body[i].strip()), bytes.fromhex(body[i + 1].strip())))
    return items


def tables(directory):
    """Names of the named tables, as mdb_stat -a lists them."""
    text = subprocess.run(["mdb_stat", "-a", directory], check=True, capture_output=True, text=True).stdout
    return [l[len("Status of "):] for l in text.splitlines() if l.startswith("Status of ")
            and l != "Status of Main DB"]


def ring(directory, chain, wallet_key, key_image):
    wanted = record_key(key_image, wallet_key)
    for k, v in mdb_dump(directory, "rings-" + chain):
        # Only the first 32 key bytes identify a record.
        if k[:32] == wanted[:32]:
            rel = decrypt_value(v, key_image, wallet_key)
            if rel is None:
                raise ValueError("record without the marker")
            return absolute(rel)
    return None


def marks(directory, chain):
    out = []
    for k, v in mdb_dump(directory, "blackballs2-" + chain):
        (amount,) = struct.unpack("<Q", k)
        (index,) = struct.unpack("<Q", v)
        out.append((amount, index))
    return out


def varint(v):
    out = bytearray()
    while v >= 0x80:
        out.append((v & 0x7F) | 0x80)
        v >>= 7
    out.append(v)
    return bytes(out)


def record_value(relative, key_image, wallet_key):
    iv = iv_of(key_image, wallet_key, RING_VALUE_TAG)
    return iv + chacha20(varint(RING_MARKER) + b"".join(varint(r) for r in relative), wallet_key, iv)


def vectors():
    """Lines of: key image, wallet key, relative offsets (comma-separated, "-" for none),
    record key, record value; all hex but the offsets."""
    cases = [
        (bytes(32), bytes(32), []),
        (bytes(range(32)), bytes(range(32, 64)), [5, 3, 2]),
        (keccak256(b"key image"), keccak256(b"wallet key"), [1000000, 1, 127, 128, 16384, 2 ** 64 - 1]),
        (bytes([0xFF] * 32), bytes([0xA5] * 32), [0] * 11 + [300]),
    ]
    lines = []
    for ki, key, rel in cases:
        lines.append(" ".join([ki.hex(), key.hex(), ",".join(str(r) for r in rel) or "-",
                               record_key(ki, key).hex(), record_value(rel, ki, key).hex()]))
    return lines


def main(argv):
    if argv[1] == "tables":
        print("\n".join(tables(argv[2])))
    elif argv[1] == "ring":
        r = ring(argv[2], argv[3], bytes.fromhex(argv[4]), bytes.fromhex(argv[5]))
        print("none" if r is None else " ".join(str(x) for x in r))
    elif argv[1] == "marks":
        for a, i in marks(argv[2], argv[3]):
            print("%d/%d" % (a, i))
    elif argv[1] == "vectors":
        print("\n".join(vectors()))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
