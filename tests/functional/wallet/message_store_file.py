#!/usr/bin/python3
"""Independent reader and writer of the multisig message store file, for the tests.
Nothing here comes from the program: the layout is parsed by hand, ChaCha20 (8-byte
nonce) comes from pycryptodome. The file key is one CryptoNight hash of the wallet's
view secret key; the tests take it from tests/data/wallet/mms_keys.txt, made by the
independent CryptoNight model.

File: string "MMS" (varint length and bytes), u32 file version (4 bytes little-endian),
8-byte IV, string of ciphertext. Plaintext: version varint, active bool, N varint,
network varint, M varint, signers, messages, next id varint, auto-send bool.

Commands (print JSON on stdout):
  read FILE FILE_KEY_HEX
      the envelope and every field of the store; fails on any byte left over.
  write FILE FILE_KEY_HEX JSON_FILE
      writes a store file holding the store described in JSON_FILE (the form `read`
      prints), under a fresh IV.
"""
import json
import os
import struct
import sys

from Cryptodome.Cipher import ChaCha20

SIGNER_FIELDS = [
    ('version', 'varint'), ('label', 'string'), ('transport_address', 'string'),
    ('pellar_address_known', 'bool'), ('spend_public_key', 'key'), ('view_public_key', 'key'),
    ('me', 'bool'), ('index', 'varint'), ('auto_config_token', 'string'),
    ('auto_config_public_key', 'key'), ('auto_config_secret_key', 'key'),
    ('auto_config_transport_address', 'string'), ('auto_config_running', 'bool')]
MESSAGE_FIELDS = [
    ('version', 'varint'), ('id', 'varint'), ('type', 'varint'), ('direction', 'varint'),
    ('content', 'string'), ('created', 'varint'), ('modified', 'varint'), ('sent', 'varint'),
    ('signer_index', 'varint'), ('hash', 'key'), ('state', 'varint'), ('wallet_height', 'varint'),
    ('round', 'varint'), ('signature_count', 'varint'), ('transport_id', 'string')]
STORE_HEAD = [('version', 'varint'), ('active', 'bool'), ('num_authorized_signers', 'varint'),
              ('nettype', 'varint'), ('num_required_signers', 'varint')]
STORE_TAIL = [('next_message_id', 'varint'), ('auto_send', 'bool')]


class reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        assert self.pos + n <= len(self.data), 'short input'
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def varint(self):
        value, shift = 0, 0
        while True:
            b = self.take(1)[0]
            value |= (b & 0x7F) << shift
            shift += 7
            if not b & 0x80:
                return value

    def value(self, kind):
        if kind == 'varint':
            return self.varint()
        if kind == 'bool':
            b = self.take(1)[0]
            assert b in (0, 1), 'bool byte %d' % b
            return b == 1
        if kind == 'key':
            return self.take(32).hex()
        if kind == 'string':
            return self.take(self.varint()).hex()
        raise ValueError(kind)

    def record(self, fields):
        return {name: self.value(kind) for name, kind in fields}

    def records(self, fields):
        return [self.record(fields) for _ in range(self.varint())]


def varint(value):
    out = bytearray()
    while value >= 0x80:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def encode(kind, value):
    if kind == 'varint':
        return varint(value)
    if kind == 'bool':
        return b'\x01' if value else b'\x00'
    if kind == 'key':
        raw = bytes.fromhex(value)
        assert len(raw) == 32
        return raw
    if kind == 'string':
        raw = bytes.fromhex(value)
        return varint(len(raw)) + raw
    raise ValueError(kind)


DEFAULTS = {'varint': 0, 'bool': False, 'key': '00' * 32, 'string': ''}


def encode_record(fields, rec):
    """Fields missing from rec take their fresh values."""
    return b''.join(encode(kind, rec.get(name, DEFAULTS[kind])) for name, kind in fields)


def read(path, key_hex):
    with open(path, 'rb') as f:
        data = f.read()
    r = reader(data)
    magic = r.take(r.varint())
    file_version = struct.unpack('<I', r.take(4))[0]
    iv = r.take(8)
    cipher = r.take(r.varint())
    assert r.pos == len(data), 'envelope has %d bytes left' % (len(data) - r.pos)
    plain = ChaCha20.new(key=bytes.fromhex(key_hex), nonce=iv).decrypt(cipher)
    p = reader(plain)
    store = p.record(STORE_HEAD)
    store['signers'] = p.records(SIGNER_FIELDS)
    store['messages'] = p.records(MESSAGE_FIELDS)
    store.update(p.record(STORE_TAIL))
    assert p.pos == len(plain), 'payload has %d bytes left' % (len(plain) - p.pos)
    return {'magic': magic.hex(), 'file_version': file_version, 'iv': iv.hex(),
            'cipher_length': len(cipher), 'plain': plain.hex(), 'store': store}


def write(path, key_hex, spec_path):
    with open(spec_path) as f:
        store = json.load(f)
    plain = (encode_record(STORE_HEAD, store)
             + varint(len(store['signers'])) + b''.join(encode_record(SIGNER_FIELDS, s) for s in store['signers'])
             + varint(len(store['messages'])) + b''.join(encode_record(MESSAGE_FIELDS, m) for m in store['messages'])
             + encode_record(STORE_TAIL, store))
    iv = os.urandom(8)
    cipher = ChaCha20.new(key=bytes.fromhex(key_hex), nonce=iv).encrypt(plain)
    data = varint(3) + b'MMS' + struct.pack('<I', 0) + iv + varint(len(cipher)) + cipher
    with open(path, 'wb') as f:
        f.write(data)
    return {'iv': iv.hex(), 'size': len(data)}


def main(argv):
    if argv[1] == 'read':
        out = read(argv[2], argv[3])
    elif argv[1] == 'write':
        out = write(argv[2], argv[3], argv[4])
    else:
        raise SystemExit('unknown command ' + argv[1])
    json.dump(out, sys.stdout)
    sys.stdout.write('\n')


if __name__ == '__main__':
    main(sys.argv)
