"""The binary portable-storage layout, written from its description, for the seed scripts
of the fuzz targets (never produced by the code under test)."""
import struct

T_U64, T_U32, T_U8, T_STR, T_BOOL, T_OBJ = 5, 6, 8, 10, 11, 12
ARRAY = 0x80


def varint(n):
    if n < 1 << 6:
        return bytes([n << 2])
    if n < 1 << 14:
        return struct.pack("<H", n << 2 | 1)
    if n < 1 << 30:
        return struct.pack("<I", n << 2 | 2)
    return struct.pack("<Q", n << 2 | 3)


def value(t, v):
    if t == T_U64:
        return struct.pack("<Q", v)
    if t == T_U32:
        return struct.pack("<I", v)
    if t == T_U8:
        return bytes([v])
    if t == T_STR:
        return varint(len(v)) + v
    if t == T_BOOL:
        return bytes([1 if v else 0])
    if t == T_OBJ:
        return section(v)
    raise ValueError(t)


def section(entries):
    b = varint(len(entries))
    for name, t, v in entries:
        b += bytes([len(name)]) + name.encode() + bytes([t])
        if t & ARRAY:
            b += varint(len(v)) + b"".join(value(t & 0x7F, e) for e in v)
        else:
            b += value(t, v)
    return b


def binary(entries):
    return struct.pack("<IIB", 0x01011101, 0x01020101, 1) + section(entries)
