#!/usr/bin/env python3
"""Edits the chunks of a PNG file made by a real encoder, keeping every CRC
right unless told otherwise.

  png_edit.py IN OUT strip TYPE...        drop every chunk of these types
  png_edit.py IN OUT add TYPE HEX         add a chunk before the first IDAT (a
                                          colour chunk before PLTE, where it belongs)
  png_edit.py IN OUT iccp NAME PROFILE    add an iCCP chunk holding the ICC file PROFILE
  png_edit.py IN OUT profile              write the ICC profile of IN's iCCP chunk to OUT
  png_edit.py IN OUT ihdr WIDTH HEIGHT [DEPTH]  rewrite the header's fields
  png_edit.py IN OUT badcrc TYPE          break the CRC of the first TYPE chunk
  png_edit.py IN OUT cut FRACTION         end the file inside the image data
  png_edit.py IN OUT corrupt FRACTION     flip bytes inside the image data
"""
import struct
import sys
import zlib

# Chunks that libpng reads only before PLTE.
COLOUR_CHUNKS = (b"gAMA", b"cHRM", b"sRGB", b"iCCP", b"sBIT")


def chunks(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at = 8
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


def chunk(kind, body, crc=None):
    if crc is None:
        crc = zlib.crc32(kind + body) & 0xFFFFFFFF
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc)


def main():
    src, dst, op, *args = sys.argv[1:]
    data = open(src, "rb").read()
    items = list(chunks(data))
    out = bytearray(data[:8])
    if op == "profile":
        body = next(body for kind, body in items if kind == b"iCCP")
        name_end = body.index(b"\0")
        open(dst, "wb").write(zlib.decompress(body[name_end + 2:]))
        return
    if op == "iccp":
        op, args = "add", ["iCCP", (args[0].encode("latin1") + b"\0\0" +
                                    zlib.compress(open(args[1], "rb").read(), 9)).hex()]
    if op in ("cut", "corrupt"):
        idat = b"".join(body for kind, body in items if kind == b"IDAT")
        where = int(len(idat) * float(args[0]))
        if op == "corrupt":
            idat = idat[:where] + bytes(b ^ 0x5A for b in idat[where:where + 16]) + idat[where + 16:]
        written = False
        for kind, body in items:
            if kind == b"IDAT":
                if not written:
                    out += chunk(b"IDAT", idat)
                    written = True
            else:
                out += chunk(kind, body)
        if op == "cut":
            # The whole file up to a point inside the one IDAT chunk's data.
            start = out.index(b"IDAT") + 4
            out = out[:start + where]
        open(dst, "wb").write(out)
        return
    added = False
    broken = False
    for kind, body in items:
        name = kind.decode("latin1")
        if op == "strip" and name in args:
            continue
        new = args[0].encode("latin1") if op == "add" else None
        if op == "add" and not added and (kind == b"IDAT" or (kind == b"PLTE" and new in COLOUR_CHUNKS)):
            out += chunk(new, bytes.fromhex(args[1]))
            added = True
        if op == "ihdr" and kind == b"IHDR":
            width, height, depth, rest = struct.unpack(">IIB4s", body)
            depth = int(args[2]) if len(args) > 2 else depth
            body = struct.pack(">IIB4s", int(args[0]), int(args[1]), depth, rest)
        if op == "badcrc" and name == args[0] and not broken:
            out += chunk(kind, body, (zlib.crc32(kind + body) ^ 1) & 0xFFFFFFFF)
            broken = True
            continue
        out += chunk(kind, body)
    open(dst, "wb").write(out)


if __name__ == "__main__":
    main()
