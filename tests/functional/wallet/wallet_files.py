#!/usr/bin/python3
"""Independent reader and writer of the wallet's files, for the tests. Nothing here comes
from the program: text armour by base64, the envelope and portable-storage trees by hand,
ChaCha20 (8-byte nonce) from pycryptodome, ChaCha8 from a small ChaCha of our own that is
checked at 20 rounds against pycryptodome, Keccak-256 from Cryptodome, points from
python3-nacl.

Keys-file half (this file): armour, envelope, document, account record, old-form files.
Constants fixed once for every file a build writes and reads:
  cache-key tag 0x8d, background-cache tag 0x8e, custom-background tag 0x8f.

Commands (all print JSON on stdout):
  keys-doc FILE PASSWORD_KEY_HEX
      the decrypted document: member names in order, every value, and for "key_data"
      the record's entries.
  keys-secrets FILE PASSWORD_KEY_HEX MEMORY_KEY_HEX
      also the secret keys in clear (MEMORY_KEY is the slow hash of the password key and
      'k', from the committed vectors) and the public keys they give.
  write-old-form FILE PASSWORD_KEY_HEX
      writes an old-form keys file (the bare account record, keys in clear, ChaCha8)
      holding a fresh account; prints its address keys and secret keys.
  background-keys PASSWORD_KEY_HEX
      from the password key of a background password: the custom background key that
      seals the background keys file, and the background cache key under it.
  genesis-id TX_HEX NONCE
      the id of the genesis block that holds the given miner transaction (a version 1
      transaction, hashed whole) and nonce, and the sum of its output amounts.
  self-check
      the ChaCha of this file against pycryptodome at 20 rounds.
"""
import base64
import json
import os
import struct
import sys

from Cryptodome.Cipher import ChaCha20
from Cryptodome.Hash import keccak
import nacl.bindings

CACHE_KEY_TAG = 0x8D
BACKGROUND_CACHE_KEY_TAG = 0x8E
CUSTOM_BACKGROUND_KEY_TAG = 0x8F
ARMOUR_LABEL = 'PellarAsciiDataV1'
GROUP_ORDER = 2 ** 252 + 27742317777372353535851937790883648493


# ---------------------------------------------------------------- primitives

def keccak256(data):
    return keccak.new(digest_bits=256, data=data).digest()


def chacha20_xor(key, iv, data):
    return ChaCha20.new(key=key, nonce=iv).encrypt(data)


def _rotl32(v, n):
    return ((v << n) | (v >> (32 - n))) & 0xFFFFFFFF


def chacha_xor(key, iv, data, rounds):
    """The original ChaCha with a 64-bit counter and an 8-byte nonce."""
    const = struct.unpack('<4I', b'expand 32-byte k')
    k = struct.unpack('<8I', key)
    n = struct.unpack('<2I', iv)
    out = bytearray()
    for block in range((len(data) + 63) // 64):
        state = list(const) + list(k) + [block & 0xFFFFFFFF, block >> 32] + list(n)
        x = list(state)
        for _ in range(rounds // 2):
            for a, b, c, d in ((0, 4, 8, 12), (1, 5, 9, 13), (2, 6, 10, 14), (3, 7, 11, 15),
                               (0, 5, 10, 15), (1, 6, 11, 12), (2, 7, 8, 13), (3, 4, 9, 14)):
                x[a] = (x[a] + x[b]) & 0xFFFFFFFF
                x[d] = _rotl32(x[d] ^ x[a], 16)
                x[c] = (x[c] + x[d]) & 0xFFFFFFFF
                x[b] = _rotl32(x[b] ^ x[c], 12)
                x[a] = (x[a] + x[b]) & 0xFFFFFFFF
                x[d] = _rotl32(x[d] ^ x[a], 8)
                x[c] = (x[c] + x[d]) & 0xFFFFFFFF
                x[b] = _rotl32(x[b] ^ x[c], 7)
        stream = struct.pack('<16I', *[(x[i] + state[i]) & 0xFFFFFFFF for i in range(16)])
        chunk = data[block * 64:(block + 1) * 64]
        out += bytes(p ^ s for p, s in zip(chunk, stream))
    return bytes(out)


def self_check():
    key = bytes(range(32))
    iv = bytes(range(100, 108))
    data = bytes((i * 7) & 0xFF for i in range(200))
    assert chacha_xor(key, iv, data, 20) == chacha20_xor(key, iv, data), 'ChaCha does not match pycryptodome'
    return True


def public_key(secret):
    return nacl.bindings.crypto_scalarmult_ed25519_base_noclamp(secret)


def random_scalar():
    return (int.from_bytes(os.urandom(64), 'little') % GROUP_ORDER).to_bytes(32, 'little')


# ---------------------------------------------------------------- armour and envelope

def strip_armour(data):
    if ARMOUR_LABEL.encode() not in data:
        return data
    text = data.decode('ascii')
    begin = '-----BEGIN %s-----' % ARMOUR_LABEL
    end = '-----END %s-----' % ARMOUR_LABEL
    body = text[text.index(begin) + len(begin):text.index(end)]
    lines = [l for l in body.split('\n') if l]
    for l in lines[:-1]:
        assert len(l) == 64, 'armour line of %d columns' % len(l)
    return base64.b64decode(''.join(lines), validate=True)


def read_varint(data, pos):
    """The binary archive's varint: 7 bits a byte, low bits first."""
    value, shift = 0, 0
    while True:
        b = data[pos]
        pos += 1
        value |= (b & 0x7F) << shift
        shift += 7
        if not b & 0x80:
            return value, pos


def write_varint(value):
    out = bytearray()
    while value >= 0x80:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def parse_envelope(data):
    iv = data[:8]
    length, pos = read_varint(data, 8)
    body = data[pos:pos + length]
    assert len(body) == length and pos + length == len(data), 'envelope has bytes left or is short'
    return iv, body


def make_envelope(iv, body):
    return iv + write_varint(len(body)) + body


# ---------------------------------------------------------------- portable storage

PS_SIGNATURE = struct.pack('<II', 0x01011101, 0x01020101) + b'\x01'
PS_TYPES = {1: '<q', 2: '<i', 3: '<h', 4: '<b', 5: '<Q', 6: '<I', 7: '<H', 8: '<B', 9: '<d'}


def ps_read_varint(data, pos):
    mark = data[pos] & 3
    size = 1 << mark
    value = int.from_bytes(data[pos:pos + size], 'little') >> 2
    return value, pos + size


def ps_write_varint(value):
    for mark, size in ((0, 1), (1, 2), (2, 4), (3, 8)):
        if value < (1 << (8 * size - 2)):
            return ((value << 2) | mark).to_bytes(size, 'little')
    raise ValueError('varint too large')


def _ps_value(data, pos, kind):
    if kind in PS_TYPES:
        fmt = PS_TYPES[kind]
        return struct.unpack_from(fmt, data, pos)[0], pos + struct.calcsize(fmt)
    if kind == 10:
        n, pos = ps_read_varint(data, pos)
        return data[pos:pos + n], pos + n
    if kind == 11:
        return data[pos] != 0, pos + 1
    if kind == 12:
        return _ps_section(data, pos)
    raise ValueError('entry type %d' % kind)


def _ps_section(data, pos):
    count, pos = ps_read_varint(data, pos)
    section = {}
    for _ in range(count):
        n = data[pos]
        name = data[pos + 1:pos + 1 + n].decode()
        pos += 1 + n
        kind = data[pos]
        pos += 1
        if kind & 0x80:
            items, pos = ps_read_varint(data, pos)
            values = []
            for _ in range(items):
                v, pos = _ps_value(data, pos, kind & 0x7F)
                values.append(v)
            section[name] = values
        else:
            section[name], pos = _ps_value(data, pos, kind)
    return section, pos


def ps_parse(data):
    assert data[:9] == PS_SIGNATURE, 'not a portable-storage tree'
    section, pos = _ps_section(data, 9)
    assert pos == len(data), 'bytes after the tree'
    return section


def _ps_entry(name, kind, payload):
    return bytes([len(name)]) + name.encode() + bytes([kind]) + payload


def ps_section_bytes(entries):
    out = ps_write_varint(len(entries))
    for name, (kind, value) in entries.items():
        if kind == 10:
            payload = ps_write_varint(len(value)) + value
        elif kind == 12:
            payload = ps_section_bytes(value)
        else:
            payload = struct.pack(PS_TYPES[kind], value)
        out += _ps_entry(name, kind, payload)
    return out


# ---------------------------------------------------------------- keys file

def decrypt_keys_file(path, password_key):
    with open(path, 'rb') as f:
        raw = f.read()
    iv, body = parse_envelope(strip_armour(raw))
    return iv, chacha20_xor(password_key, iv, body)


def parse_document(text):
    # Strings carry raw bytes; latin-1 maps each byte to one character and back.
    return json.loads(text.decode('latin-1'), object_pairs_hook=lambda pairs: pairs)


def secret_stream(memory_key, iv, count):
    return chacha20_xor(memory_key, iv, bytes(32 * count))


def record_secrets(record, memory_key):
    keys = record['m_keys']
    extra = keys.get('m_multisig_keys', b'')
    stream = secret_stream(memory_key, keys['m_encryption_iv'], 2 + len(extra) // 32)
    spend = bytes(a ^ b for a, b in zip(keys['m_spend_secret_key'], stream[:32]))
    view = bytes(a ^ b for a, b in zip(keys['m_view_secret_key'], stream[32:64]))
    return spend, view


def describe(value):
    if isinstance(value, str):
        raw = value.encode('latin-1')
        return {'string_hex': raw.hex(), 'length': len(raw)}
    if isinstance(value, float):
        return {'double': value}
    if isinstance(value, bool):
        return {'bool': value}
    if isinstance(value, int):
        return {'int': value}
    return {'other': repr(value)}


def keys_doc(path, password_key_hex):
    iv, text = decrypt_keys_file(path, bytes.fromhex(password_key_hex))
    pairs = parse_document(text)
    doc = {'file_iv': iv.hex(), 'order': [k for k, _ in pairs], 'members': {}, 'raw_text_hex': text.hex()}
    for k, v in pairs:
        doc['members'][k] = describe(v)
    record = ps_parse(dict(pairs)['key_data'].encode('latin-1'))
    keys = record['m_keys']
    doc['record'] = {
        'entries': sorted(keys.keys()),
        'root_entries': sorted(record.keys()),
        'spend_public': keys['m_account_address']['m_spend_public_key'].hex(),
        'view_public': keys['m_account_address']['m_view_public_key'].hex(),
        'encryption_iv': keys['m_encryption_iv'].hex(),
        'creation_timestamp': record['m_creation_timestamp'],
    }
    return doc, record


def keys_secrets(path, password_key_hex, memory_key_hex):
    doc, record = keys_doc(path, password_key_hex)
    spend, view = record_secrets(record, bytes.fromhex(memory_key_hex))
    doc['spend_secret'] = spend.hex()
    doc['view_secret'] = view.hex()
    doc['spend_from_secret'] = public_key(spend).hex() if any(spend) else ''
    doc['view_from_secret'] = public_key(view).hex()
    return doc


def write_old_form(path, password_key_hex):
    spend, view = random_scalar(), random_scalar()
    record = {
        'm_keys': (12, {
            'm_account_address': (12, {
                'm_spend_public_key': (10, public_key(spend)),
                'm_view_public_key': (10, public_key(view)),
            }),
            'm_spend_secret_key': (10, spend),
            'm_view_secret_key': (10, view),
            'm_encryption_iv': (10, bytes(8)),
        }),
        'm_creation_timestamp': (5, 1500000000),
    }
    plain = PS_SIGNATURE + ps_section_bytes(record)
    iv = os.urandom(8)
    body = chacha_xor(bytes.fromhex(password_key_hex), iv, plain, 8)
    with open(path, 'wb') as f:
        f.write(make_envelope(iv, body))
    return {'spend_public': public_key(spend).hex(), 'view_public': public_key(view).hex(),
            'spend_secret': spend.hex(), 'view_secret': view.hex()}


# ---------------------------------------------------------------- genesis block

def genesis_id(tx, nonce):
    # Header: major 1, minor 0, timestamp 0 (varints), zero previous id, nonce (4 bytes LE);
    # then the tree root of the one transaction (its own hash) and the count 1.
    header = write_varint(1) + write_varint(0) + write_varint(0) + bytes(32) + struct.pack('<I', nonce)
    hashing_blob = header + keccak256(tx) + write_varint(1)
    # Miner transaction v1: version, unlock time, one gen input (0xff, height), outputs.
    pos = 0
    version, pos = read_varint(tx, pos)
    _unlock, pos = read_varint(tx, pos)
    inputs, pos = read_varint(tx, pos)
    assert version == 1 and inputs == 1 and tx[pos] == 0xFF
    _height, pos = read_varint(tx, pos + 1)
    outputs, pos = read_varint(tx, pos)
    total = 0
    for _ in range(outputs):
        amount, pos = read_varint(tx, pos)
        total += amount
        tag = tx[pos]
        pos += 1 + 32 + (1 if tag == 3 else 0)
    return {'id': keccak256(write_varint(len(hashing_blob)) + hashing_blob).hex(), 'reward': total}


def main(argv):
    self_check()
    cmd = argv[1]
    if cmd == 'self-check':
        out = {'ok': True}
    elif cmd == 'keys-doc':
        out = keys_doc(argv[2], argv[3])[0]
    elif cmd == 'keys-secrets':
        out = keys_secrets(argv[2], argv[3], argv[4])
    elif cmd == 'write-old-form':
        out = write_old_form(argv[2], argv[3])
    elif cmd == 'armour':
        with open(argv[2], 'rb') as f:
            out = {'hex': strip_armour(f.read()).hex()}
    elif cmd == 'background-keys':
        custom = keccak256(bytes.fromhex(argv[2]) + bytes([CUSTOM_BACKGROUND_KEY_TAG]))
        out = {'custom_key': custom.hex(),
               'cache_key': keccak256(custom + bytes([BACKGROUND_CACHE_KEY_TAG])).hex()}
    elif cmd == 'genesis-id':
        out = genesis_id(bytes.fromhex(argv[2]), int(argv[3]))
    elif cmd == 'cache-key':
        out = {'hex': keccak256(bytes.fromhex(argv[2]) + bytes([CACHE_KEY_TAG])).hex()}
    else:
        raise SystemExit('unknown command ' + cmd)
    json.dump(out, sys.stdout)
    sys.stdout.write('\n')


if __name__ == '__main__':
    main(sys.argv)
