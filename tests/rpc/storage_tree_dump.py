"""Prints a portable-storage binary body as JSON, every value tagged with its
type code: {"key": [code, value]}; arrays as [0x80|code, [values...]]; strings
as hex. Written from the format itself, independent of the C++ reader."""
import json
import struct
import sys

INT = {1: "<q", 2: "<i", 3: "<h", 4: "<b", 5: "<Q", 6: "<I", 7: "<H", 8: "<B", 9: "<d"}


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("truncated")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def varint(self):
        first = self.data[self.pos]
        width = 1 << (first & 3)
        raw = int.from_bytes(self.take(width), "little")
        return raw >> 2

    def value(self, code):
        if code in INT:
            fmt = INT[code]
            return struct.unpack(fmt, self.take(struct.calcsize(fmt)))[0]
        if code == 10:
            return self.take(self.varint()).hex()
        if code == 11:
            return self.take(1)[0] != 0
        if code == 12:
            return self.section()
        raise ValueError("type %d" % code)

    def entry(self):
        code = self.take(1)[0]
        if code & 0x80:
            count = self.varint()
            return [code, [self.value(code & 0x7F) for _ in range(count)]]
        return [code, self.value(code)]

    def section(self):
        out = {}
        for _ in range(self.varint()):
            name = self.take(self.take(1)[0]).decode("latin-1")
            out[name] = self.entry()
        return out


def main():
    data = open(sys.argv[1], "rb").read()
    if data[:9] != bytes.fromhex("0111010101010201") + b"\x01":
        raise SystemExit("bad header")
    r = Reader(data)
    r.pos = 9
    tree = r.section()
    if r.pos != len(data):
        raise SystemExit("trailing bytes")
    print(json.dumps(tree, sort_keys=False))


main()
