#!/usr/bin/python3
# Writes the fuzz seeds of the portable-storage readers: python3 make_fuzz_seeds.py
import os, struct

here = os.path.dirname(os.path.abspath(__file__))
HDR = bytes([0x01, 0x11, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01, 0x01])

def varint(n):
    if n < 64: return bytes([n << 2])
    if n < 16384: return struct.pack('<H', n << 2 | 1)
    if n < 2**30: return struct.pack('<I', n << 2 | 2)
    return struct.pack('<Q', n << 2 | 3)

def name(s): return bytes([len(s)]) + s

def section(entries): return varint(len(entries)) + b''.join(entries)

def string(s): return varint(len(s)) + s

binary = {
    'empty': HDR + b'\x00',
    'scalars': HDR + section([
        name(b'i64') + b'\x01' + struct.pack('<q', -5),
        name(b'u32') + b'\x06' + struct.pack('<I', 7),
        name(b'dbl') + b'\x09' + struct.pack('<d', 2.5),
        name(b'flag') + b'\x0b\x01',
        name(b'str') + b'\x0a' + string(b'hello'),
    ]),
    'nested': HDR + section([
        name(b'obj') + b'\x0c' + section([name(b'x') + b'\x08\x05']),
        name(b'arr') + b'\x8c' + varint(2) + section([]) + section([name(b'y') + b'\x0a' + string(b'')]),
        name(b'strs') + b'\x8a' + varint(2) + string(b'a') + string(b'bc'),
        name(b'u64s') + b'\x0d\x85' + varint(1) + struct.pack('<Q', 9),
        name(b'aoa') + b'\x8d' + varint(0),
    ]),
}
json = {
    'object': b'{"a": 1, "b": -2, "c": 1.5, "d": "x\\u00e9\\n", "e": true, "f": null}',
    'arrays': b'{"u": [1,2], "s": ["a","b"], "o": [{"k": {}}, {}], "b": [true,false], "d": [0.5]}',
    'nested': b'{"a": {"b": {"c": {"d": [{"e": "\\/"}]}}}}',
    # Doubles past the 64-bit range and whole doubles must come back as doubles.
    'big_double': b'{"a": 1111111111111111111111.5}',
    'subnormal': b'{"a": 5e-324, "b": [-1.390670083991013e-309, 2.2250738585072014e-308]}',
    # "-0" starts an array of signed integers whose text reads back as unsigned first.
    'signed_zero_array': b'{"a": [-0, -6308]}',
    'whole_doubles': b'{"d": 100.0, "n": -5.0, "z": 0.0, "m": -0.0, "v": [100.0, 1.5, -5.0], "e": 1e21}',
}
for sub, seeds in (('fuzz_binary', binary), ('fuzz_json', json)):
    os.makedirs(os.path.join(here, sub), exist_ok=True)
    for k, v in seeds.items():
        with open(os.path.join(here, sub, k), 'wb') as f:
            f.write(v)
