#!/usr/bin/env python3
"""Edits of the WAVs sox and ffmpeg wrote, for the wav targets' seeds: files
cut in a block, a frame and a header; chunks the decoder skips, odd sizes and
a wrong RIFF size; each fmt chunk that cannot be true; float samples at the
edges; ADPCM headers at the edges; an Ogg Vorbis stream inside a RIFF WAVE.

    wav_seeds.py WAV_FOLDER OGG_FILE
"""
import math
import struct
import sys
from pathlib import Path


def chunks(data):
    """The chunks after "WAVE" as (id, body) pairs."""
    out, at = [], 12
    while at + 8 <= len(data):
        cid, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        out.append((cid, data[at + 8:at + 8 + size]))
        at += 8 + size + (size & 1)
    return out


def riff(parts, riff_size=None):
    body = b"WAVE"
    for cid, chunk in parts:
        body += cid + struct.pack("<I", len(chunk)) + chunk + (b"\0" if len(chunk) & 1 else b"")
    return b"RIFF" + struct.pack("<I", len(body) if riff_size is None else riff_size) + body


def fmt_of(parts):
    return next(c for i, c in parts if i == b"fmt ")


def with_fmt(parts, fmt):
    return [(i, fmt if i == b"fmt " else c) for i, c in parts]


def main():
    folder, ogg = Path(sys.argv[1]), Path(sys.argv[2])
    read = lambda name: (folder / name).read_bytes()
    write = lambda name, data: (folder / name).write_bytes(data)

    ms, ima, pcm24 = read("ff-ms-512.wav"), read("ff-ima-1024.wav"), read("sox-pcm24.wav")
    # Cut: in an MS-ADPCM block, in an IMA-ADPCM block's words and in its
    # header, in a 24-bit frame, in the fmt chunk.
    data_at = ms.index(b"data") + 8
    write("cut-in-block-ms.wav", ms[:data_at + 512 * 3 + 100])
    write("cut-in-header-ms.wav", ms[:data_at + 512 * 2 + 5])
    data_at = ima.index(b"data") + 8
    write("cut-in-block-ima.wav", ima[:data_at + 1024 * 2 + 37])
    write("cut-in-header-ima.wav", ima[:data_at + 1024 + 3])
    write("cut-in-frame-pcm24.wav", pcm24[:pcm24.index(b"data") + 8 + 6 * 40 + 4])
    write("cut-in-fmt.wav", pcm24[:pcm24.index(b"fmt ") + 8 + 10])

    # Chunks to skip, odd sizes with their pad bytes, a RIFF size that lies.
    parts = chunks(pcm24)
    odd = [(b"JUNK", b"x" * 7), (b"bext", b"\1" * 11), (b"id3 ", b"ID3\3" + b"\0" * 9)]
    write("chunks-odd.wav", riff(odd[:1] + parts[:1] + odd[1:] + [(b"cue ", b"\0" * 4)] + parts[1:], 12345))
    write("riff-size-zero.wav", riff(chunks(ms), 0))
    write("fmt-after-data.wav", riff([p for p in parts if p[0] != b"fmt "] + [p for p in parts if p[0] == b"fmt "]))
    write("fmt-missing.wav", riff([p for p in parts if p[0] != b"fmt "]))
    write("data-missing.wav", riff([p for p in parts if p[0] != b"data"]))
    data = next(c for i, c in parts if i == b"data")
    write("data-past-end.wav", riff(parts)[:-len(data) // 2])

    # fmt chunks that cannot be true.
    fmt = fmt_of(parts)
    write("fmt-short.wav", riff(with_fmt(parts, fmt[:14])))
    write("fmt-no-channels.wav", riff(with_fmt(parts, fmt[:2] + b"\0\0" + fmt[4:])))
    write("fmt-zero-rate.wav", riff(with_fmt(parts, fmt[:4] + b"\0" * 4 + fmt[8:])))
    write("fmt-block-align.wav", riff(with_fmt(parts, fmt[:12] + struct.pack("<H", 5) + fmt[14:])))
    six = chunks(read("sox-pcm24-six.wav"))
    ext = fmt_of(six)
    write("fmt-subformat.wav", riff(with_fmt(six, ext[:24] + b"\x55\0" + ext[26:])))
    write("fmt-subformat-guid.wav", riff(with_fmt(six, ext[:30] + b"\x11" + ext[31:])))
    write("fmt-extensible-short.wav", riff(with_fmt(six, ext[:30])))
    msparts = chunks(ms)
    msfmt = fmt_of(msparts)
    write("fmt-ms-samples.wav", riff(with_fmt(msparts, msfmt[:18] + struct.pack("<H", 2000) + msfmt[20:])))
    write("fmt-ms-coefficients.wav", riff(with_fmt(msparts, msfmt[:20] + struct.pack("<H", 40) + msfmt[22:])))
    imaparts = chunks(ima)
    imafmt = fmt_of(imaparts)
    write("fmt-ima-samples.wav", riff(with_fmt(imaparts, imafmt[:18] + struct.pack("<H", 4000) + imafmt[20:])))

    # ADPCM block headers at the edges: a predictor past the table, a large
    # delta, a step index past 88.
    msdata = bytearray(next(c for i, c in msparts if i == b"data"))
    bad = bytearray(msdata)
    bad[512] = 7
    write("ms-predictor.wav", riff([(i, bytes(bad) if i == b"data" else c) for i, c in msparts]))
    big = bytearray(msdata)
    big[2:6] = struct.pack("<hh", 32767, -32768)
    big[14:64] = b"\x77" * 50
    write("ms-delta.wav", riff([(i, bytes(big) if i == b"data" else c) for i, c in msparts]))
    imadata = bytearray(next(c for i, c in imaparts if i == b"data"))
    imadata[2] = 100
    imadata[8:40] = b"\x77" * 32
    write("ima-index.wav", riff([(i, bytes(imadata) if i == b"data" else c) for i, c in imaparts]))

    # Float samples at the edges: NaN, infinities, clipping and halves.
    values = [math.nan, math.inf, -math.inf, 1.5, -2.0, 1.0, -1.0, 0.5 / 32768, -0.5 / 32768, 1.5 / 32768,
              32767.5 / 32768, -32768.5 / 32768, 0.0, -0.0]
    floats = b"".join(struct.pack("<f", v) for v in values)
    fparts = chunks(read("sox-float32.wav"))
    write("float-special.wav", riff([(i, floats if i == b"data" else c) for i, c in fparts]))
    doubles = b"".join(struct.pack("<d", v) for v in values)
    dparts = chunks(read("sox-float64.wav"))
    write("double-special.wav", riff([(i, doubles if i == b"data" else c) for i, c in dparts]))

    # 24- and 32-bit PCM under WAVE_FORMAT_PCM itself, as older tools write it.
    for bits, name in ((24, "sox-pcm24-six.wav"), (32, "sox-pcm32.wav")):
        plain = chunks(read(name))
        write(f"pcm{bits}-plain.wav", riff(with_fmt(plain, b"\1\0" + fmt_of(plain)[2:16])))

    # An Ogg Vorbis stream inside a RIFF WAVE under a tag the plug-in does
    # not decode: the Ogg Vorbis decoder finds its pages.
    vorbis_fmt = struct.pack("<HHIIHH", 0x674F, 1, 22050, 8000, 1, 16)
    write("ogg-in-riff.wav", riff([(b"fmt ", vorbis_fmt), (b"data", ogg.read_bytes())]))


main()
