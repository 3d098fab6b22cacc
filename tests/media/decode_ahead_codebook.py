#!/usr/bin/env python3
"""Writes a copy of an Ogg Vorbis stream whose setup header holds one more
codebook, which no floor or residue uses: ENTRIES codewords of one length,
coded as a single run (an "ordered" book, a few bytes). The stream decodes
as before; the decoder's setup only sorts that book's codewords, which
libvorbis does in two arrays of ENTRIES words on the stack.

usage: decode_ahead_codebook.py IN.ogg OUT.ogg ENTRIES   (ENTRIES a power of two)
"""
import struct
import sys


class BitReader:
    """Vorbis packs fields from the lowest bit of each byte up."""

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def read(self, bits):
        value = 0
        for i in range(bits):
            byte = self.data[(self.pos + i) >> 3]
            value |= ((byte >> ((self.pos + i) & 7)) & 1) << i
        self.pos += bits
        return value


class BitWriter:
    def __init__(self):
        self.bits = []

    def write(self, value, bits):
        self.bits.extend((value >> i) & 1 for i in range(bits))

    def copy(self, reader, start, end):
        for p in range(start, end):
            self.bits.append((reader.data[p >> 3] >> (p & 7)) & 1)

    def bytes(self):
        out = bytearray((len(self.bits) + 7) // 8)
        for i, bit in enumerate(self.bits):
            out[i >> 3] |= bit << (i & 7)
        return bytes(out)


def ilog(v):
    n = 0
    while v > 0:
        n += 1
        v >>= 1
    return n


def lookup1_values(entries, dim):
    r = int(round(entries ** (1.0 / dim)))
    while r ** dim > entries:
        r -= 1
    while (r + 1) ** dim <= entries:
        r += 1
    return r


def skip_codebook(r):
    if r.read(24) != 0x564342:
        raise SystemExit("not a codebook")
    dim = r.read(16)
    entries = r.read(24)
    if r.read(1) == 0:
        sparse = r.read(1)
        for _ in range(entries):
            if not sparse or r.read(1):
                r.read(5)
    else:
        r.read(5)
        i = 0
        while i < entries:
            i += r.read(ilog(entries - i))
    maptype = r.read(4)
    if maptype in (1, 2):
        r.read(32)
        r.read(32)
        value_bits = r.read(4) + 1
        r.read(1)
        values = lookup1_values(entries, dim) if maptype == 1 else entries * dim
        r.read(values * value_bits)


def with_codebook(setup, entries):
    r = BitReader(setup)
    head = r.read(8 * 7)
    count = r.read(8) + 1
    for _ in range(count):
        skip_codebook(r)
    w = BitWriter()
    w.copy(r, 0, 8 * 7)
    w.write(count, 8)  # one more
    w.copy(r, 8 * 8, r.pos)
    length = ilog(entries) - 1
    w.write(0x564342, 24)
    w.write(1, 16)
    w.write(entries, 24)
    w.write(1, 1)  # ordered
    w.write(length - 1, 5)
    w.write(entries, ilog(entries))  # every entry in one run of that length
    w.write(0, 4)  # no values
    w.copy(r, r.pos, len(setup) * 8)
    return w.bytes()


def crc(data):
    value = 0
    for byte in data:
        value ^= byte << 24
        for _ in range(8):
            value = ((value << 1) ^ 0x04C11DB7 if value & 0x80000000 else value << 1) & 0xFFFFFFFF
    return value


def pages(stream):
    at = 0
    while at < len(stream):
        if stream[at:at + 4] != b"OggS":
            raise SystemExit("not an Ogg page at %d" % at)
        segments = stream[at + 26]
        lacing = stream[at + 27:at + 27 + segments]
        body = at + 27 + segments
        yield stream[at:at + 27], list(lacing), stream[body:body + sum(lacing)]
        at = body + sum(lacing)


def page(header, lacing, body, sequence):
    head = bytearray(header)
    struct.pack_into("<I", head, 18, sequence)
    struct.pack_into("<I", head, 22, 0)
    head[26] = len(lacing)
    raw = bytes(head) + bytes(lacing) + body
    head[22:26] = struct.pack("<I", crc(raw))
    return bytes(head) + bytes(lacing) + body


def lacing_of(packet):
    n = len(packet)
    return [255] * (n // 255) + [n % 255]


def main():
    source, target, entries = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if entries & (entries - 1):
        raise SystemExit("ENTRIES must be a power of two")
    stream = open(source, "rb").read()
    all_pages = list(pages(stream))
    # The three header packets: identification, comment, setup.
    packets, current, header_pages = [], b"", 0
    for header, lacing, body in all_pages:
        header_pages += 1
        at = 0
        for size in lacing:
            current += body[at:at + size]
            at += size
            if size < 255:
                packets.append(current)
                current = b""
        if len(packets) >= 3:
            break
    if len(packets) != 3 or current:
        raise SystemExit("the headers do not end a page")
    setup = with_codebook(packets[2], entries)
    first_header = all_pages[0][0]
    out = [page(first_header, lacing_of(packets[0]), packets[0], 0)]
    second = bytearray(all_pages[1][0])
    second[5] = 0  # a fresh packet, granule 0
    struct.pack_into("<q", second, 6, 0)
    out.append(page(bytes(second), lacing_of(packets[1]) + lacing_of(setup), packets[1] + setup, 1))
    for sequence, (header, lacing, body) in enumerate(all_pages[header_pages:], start=2):
        out.append(page(header, lacing, body, sequence))
    open(target, "wb").write(b"".join(out))


if __name__ == "__main__":
    main()
