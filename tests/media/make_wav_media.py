#!/usr/bin/env python3
"""The WAV keysounds of the sound scenarios, made by sox, ffmpeg and
libsndfile's sndfile-convert from sox's sources, with their references:

- ADPCM: libsndfile's decode (sndfile-convert to 16-bit PCM), which must be
  sox's too; sox's alone for a file cut short (libsndfile pads a short last
  block) and for one with a coefficient table of its own (libsndfile keeps
  the standard one);
- PCM and float: this script's own reading of the data chunk, reduced to
  16 bits as the plug-in must reduce it (to nearest, ties away from zero,
  clipped; float x 32768, NaN 0; 8-bit unsigned (x - 128) x 256).

    make_wav_media.py OUT

For every NAME of the table below: OUT/NAME.wav and OUT/NAME.ref. A cut file
gets as reference what plays of it; a file the host's loader is to get, an
empty one.
"""
import array
import math
import os
import struct
import subprocess
import sys
from fractions import Fraction

OUT = sys.argv[1]
os.makedirs(OUT, exist_ok=True)
WORK = os.path.join(OUT, "work")
os.makedirs(WORK, exist_ok=True)


def run(*args):
    subprocess.run(args, check=True)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def source(name, rate, channels, bits, seconds, *synth, encoding=()):
    wav = os.path.join(WORK, name + ".wav")
    run("sox", "-V1", "-n", "-r", str(rate), "-c", str(channels), "-b", str(bits), *encoding, wav, "synth",
        str(seconds), *synth)
    return wav


# The chunks of a RIFF file, as (id, offset of the body, size as written).
def chunks(data):
    found = []
    at = 12
    while at + 8 <= len(data):
        cid = data[at:at + 4]
        size = struct.unpack_from("<I", data, at + 4)[0]
        found.append((cid, at + 8, size))
        at += 8 + size + (size & 1)
    return found


def chunk(data, cid):
    for c, body, size in chunks(data):
        if c == cid:
            return body, size
    raise KeyError(cid)


def riff(parts):
    """A RIFF WAVE file of these (id, body) chunks, each with its pad byte."""
    body = b"WAVE"
    for cid, content in parts:
        body += cid + struct.pack("<I", len(content)) + content + (b"\0" if len(content) & 1 else b"")
    return b"RIFF" + struct.pack("<I", len(body)) + body


def parts_of(data):
    return [(cid, data[body:body + size]) for cid, body, size in chunks(data)]


# The references.
def sox_decode(path):
    raw = os.path.join(WORK, "sox.raw")
    run("sox", "-V1", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", raw)
    return read(raw)


def sndfile_decode(path):
    raw = os.path.join(WORK, "sndfile.raw")
    run("sndfile-convert", "-pcm16", "-endian=little", path, raw)
    return read(raw)


def clip16(v):
    return max(-32768, min(32767, v))


def round_away(value):
    """To nearest, ties away from zero, of an exact Fraction."""
    magnitude = math.floor(abs(value) + Fraction(1, 2))
    return magnitude if value >= 0 else -magnitude


def reduce_integer(sample, bits):
    if bits <= 16:
        return sample << (16 - bits)
    return clip16(round_away(Fraction(sample, 1 << (bits - 16))))


def reduce_float(x):
    if math.isnan(x):
        return 0
    if math.isinf(x):
        return 32767 if x > 0 else -32768
    return clip16(round_away(Fraction(x) * 32768))


def python_reading(data):
    """The data chunk's whole frames (as far as the file has them), by the
    fmt chunk's tag and width, reduced to 16 bits."""
    body, size = chunk(data, b"fmt ")
    tag, channels, _, _, block_align, bits = struct.unpack_from("<HHIIHH", data, body)
    if tag == 0xFFFE:
        tag = struct.unpack_from("<H", data, body + 24)[0]  # the subformat GUID's first word
    start, length = chunk(data, b"data")
    samples = data[start:start + length]
    samples = samples[:len(samples) // block_align * block_align]
    width = block_align // channels
    out = array.array("h")
    for at in range(0, len(samples), width):
        word = samples[at:at + width]
        if tag == 3:
            out.append(reduce_float(struct.unpack("<f" if width == 4 else "<d", word)[0]))
        elif width == 1:
            out.append((word[0] - 128) * 256)
        else:
            sample = int.from_bytes(word, "little", signed=True)
            out.append(reduce_integer(sample >> (8 * width - bits), bits))
    if sys.byteorder != "little":
        out.byteswap()
    return out.tobytes()


def keep(name, data, reference):
    write(os.path.join(OUT, name + ".wav"), data)
    write(os.path.join(OUT, name + ".ref"), reference)


def adpcm(name, path, own_table=False):
    """An ADPCM file and libsndfile's decode, checked to be sox's too."""
    data = read(path)
    by_sox = sox_decode(path)
    if not own_table:
        by_sndfile = sndfile_decode(path)
        assert by_sox == by_sndfile, name + ": sox and libsndfile decode it differently"
    keep(name, data, by_sox)
    return data


def pcm(name, file):
    """A PCM or float file (its path or its bytes) and this script's reading."""
    data = file if isinstance(file, bytes) else read(file)
    keep(name, data, python_reading(data))
    return data


def by_sox(name, wav, *encoding, effects=()):
    path = os.path.join(WORK, name + ".wav")
    run("sox", "-V1", wav, *encoding, path, *effects)
    return path


def by_ffmpeg(name, wav, *options):
    path = os.path.join(WORK, name + ".wav")
    run("ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", wav, *options, path)
    return path


def by_sndfile(name, wav, encoding):
    path = os.path.join(WORK, name + ".wav")
    run("sndfile-convert", encoding, wav, path)
    return path


def fmt_of(data):
    body, size = chunk(data, b"fmt ")
    return bytearray(data[body:body + size])


def with_fmt(data, fmt):
    return riff([(cid, bytes(fmt) if cid == b"fmt " else content) for cid, content in parts_of(data)])


def cut_in_block(data, block, into):
    """The file up to `into` bytes into the data chunk's block `block`."""
    fmt = fmt_of(data)
    block_align = struct.unpack_from("<H", fmt, 12)[0]
    start, _ = chunk(data, b"data")
    return data[:start + block * block_align + into]


def host(name, data):
    keep(name, data, b"")


# Sources: tones and noise, as keysounds are.
tones = ("sine", "440", "sine", "660")
six = ("sine", "100", "sine", "200", "sine", "300", "sine", "400", "sine", "500", "sine", "600")
mono11 = source("mono11", 11025, 1, 16, 0.4, "pluck", "220", "gain", "-2")
mono16 = source("mono16", 16000, 1, 16, 0.3, "sine", "880", "pinknoise", "gain", "-4")
mono22 = source("mono22", 22050, 1, 16, 0.3, "square", "300", "gain", "-6")
mono48 = source("mono48", 48000, 1, 16, 0.2, "pinknoise")
stereo22 = source("stereo22", 22050, 2, 16, 0.3, *tones, "gain", "-3")
stereo32 = source("stereo32", 32000, 2, 16, 0.3, "pinknoise", "sawtooth", "330")
stereo44 = source("stereo44", 44100, 2, 16, 0.4, *tones, "pinknoise", "gain", "-1")
stereo48 = source("stereo48", 48000, 2, 16, 0.3, "sawtooth", "110", "pinknoise")
six48 = source("six48", 48000, 6, 16, 0.2, *six)
# Noise in one channel, a full-scale square in the other: ties and the clip
# at the top are both met.
loud24 = source("loud24", 48000, 2, 24, 0.3, "pinknoise", "square", "300")
loud32 = source("loud32", 44100, 1, 32, 0.2, "pinknoise")

# MS-ADPCM, by the three encoders; sox picks the block by the rate.
ms_stereo44 = adpcm("ms-sox-stereo-44k", by_sox("ms-sox-stereo-44k", stereo44, "-e", "ms-adpcm"))
ms_mono11 = adpcm("ms-sox-mono-11k", by_sox("ms-sox-mono-11k", mono11, "-e", "ms-adpcm"))
adpcm("ms-sox-stereo-22k", by_sox("ms-sox-stereo-22k", stereo22, "-e", "ms-adpcm"))
adpcm("ms-ffmpeg-mono-48k-256", by_ffmpeg("ms-ffmpeg-mono-48k-256", mono48, "-c:a", "adpcm_ms", "-block_size", "256"))
adpcm("ms-ffmpeg-stereo-32k-512",
      by_ffmpeg("ms-ffmpeg-stereo-32k-512", stereo32, "-c:a", "adpcm_ms", "-block_size", "512"))
adpcm("ms-ffmpeg-stereo-44k-4096",
      by_ffmpeg("ms-ffmpeg-stereo-44k-4096", stereo44, "-c:a", "adpcm_ms", "-block_size", "4096"))
adpcm("ms-sndfile-mono-16k", by_sndfile("ms-sndfile-mono-16k", mono16, "-ms-adpcm"))
# The file's own coefficient table: sox's, its seven pairs in reverse order,
# so that each block's predictor index picks another pair.
fmt = fmt_of(ms_stereo44)
pairs = [bytes(fmt[22 + 4 * i:26 + 4 * i]) for i in range(7)]
fmt[22:50] = b"".join(reversed(pairs))
write(os.path.join(WORK, "ms-own-coefficients.wav"), with_fmt(ms_stereo44, fmt))
adpcm("ms-own-coefficients", os.path.join(WORK, "ms-own-coefficients.wav"), own_table=True)

# IMA-ADPCM.
ima_stereo44 = adpcm("ima-sox-stereo-44k", by_sox("ima-sox-stereo-44k", stereo44, "-e", "ima-adpcm"))
ima_mono11 = adpcm("ima-sox-mono-11k", by_sox("ima-sox-mono-11k", mono11, "-e", "ima-adpcm"))
adpcm("ima-ffmpeg-mono-22k-2048",
      by_ffmpeg("ima-ffmpeg-mono-22k-2048", mono22, "-c:a", "adpcm_ima_wav", "-block_size", "2048"))
adpcm("ima-ffmpeg-stereo-48k-256",
      by_ffmpeg("ima-ffmpeg-stereo-48k-256", stereo48, "-c:a", "adpcm_ima_wav", "-block_size", "256"))
adpcm("ima-ffmpeg-stereo-16k-1024",
      by_ffmpeg("ima-ffmpeg-stereo-16k-1024", stereo22, "-ar", "16000", "-c:a", "adpcm_ima_wav", "-block_size",
                "1024"))
adpcm("ima-sndfile-stereo-22k", by_sndfile("ima-sndfile-stereo-22k", stereo22, "-ima-adpcm"))

# 24- and 32-bit PCM, plain (libsndfile) and extensible (sox, ffmpeg).
pcm24 = pcm("pcm24-sndfile-stereo-48k", by_sndfile("pcm24-sndfile-stereo-48k", loud24, "-pcm24"))
samples24 = [int.from_bytes(pcm24[i:i + 3], "little", signed=True)
             for i in range(chunk(pcm24, b"data")[0], len(pcm24) - 2, 3)]
assert any(s & 0xFF == 0x80 and s > 0 for s in samples24), "no positive tie in the 24-bit source"
assert any(s & 0xFF == 0x80 and s < 0 for s in samples24), "no negative tie in the 24-bit source"
assert any(s > 0x7FFF7F for s in samples24), "no sample that rounds past the top in the 24-bit source"
pcm("pcm24-sox-stereo-48k", by_sox("pcm24-sox-stereo-48k", loud24))
pcm("pcm24-ffmpeg-mono-22k", by_ffmpeg("pcm24-ffmpeg-mono-22k", mono22, "-c:a", "pcm_s24le"))
pcm("pcm32-sndfile-mono-44k", by_sndfile("pcm32-sndfile-mono-44k", loud32, "-pcm32"))
pcm("pcm32-sox-stereo-48k", by_sox("pcm32-sox-stereo-48k", loud24, "-b", "32"))

# Float, 32 and 64 bits: sox's within full scale, ffmpeg's louder than it.
float32 = pcm("float32-sox-stereo-44k", by_sox("float32-sox-stereo-44k", stereo44, "-e", "floating-point", "-b", "32"))
pcm("float32-ffmpeg-loud-stereo-48k",
    by_ffmpeg("float32-ffmpeg-loud-stereo-48k", loud24, "-af", "volume=1.7", "-c:a", "pcm_f32le"))
float64 = pcm("float64-ffmpeg-mono-22k", by_ffmpeg("float64-ffmpeg-mono-22k", mono22, "-c:a", "pcm_f64le"))
pcm("float64-sox-stereo-11k", by_sox("float64-sox-stereo-11k", stereo22, "-r", "11025", "-e", "floating-point", "-b",
                                     "64"))


def edited_floats(name, data, values, code, raw=b""):
    """The file with its first samples replaced by `values`, then `raw`."""
    start, _ = chunk(data, b"data")
    edited = bytearray(data)
    width = struct.calcsize(code)
    for i, v in enumerate(values):
        struct.pack_into(code, edited, start + i * width, v)
    at = start + len(values) * width
    edited[at:at + len(raw)] = raw
    keep(name, bytes(edited), python_reading(bytes(edited)))


# NaN, the infinities, beyond full scale, exact ties, the largest value
# below a tie (which x + 0.5 rounds up), the smallest, negative zero.
specials = [math.nan, math.inf, -math.inf, 1.5, -1.5, 0.5 / 32768, -0.5 / 32768, 1.5 / 32768, -1.5 / 32768,
            32767.5 / 32768, -32768.5 / 32768, 32767.25 / 32768, -32768.25 / 32768, 1.0, -1.0,
            math.nextafter(0.5, 0) / 32768, -math.nextafter(0.5, 0) / 32768, 5e-324, -0.0, 1e300, -1e300]
edited_floats("float64-specials", float64, specials, "<d")
# and a NaN with a payload and its sign bit set.
edited_floats("float32-specials", float32, [s for s in specials if not math.isfinite(s) or abs(s) < 3e38], "<f",
              b"\x01\x00\xc0\xff")

# Extensible: six channels of 16 bits (kept as they are), 24 bits and float;
# 8 bits, of six channels and of one at 96 kHz (which ffmpeg writes as
# extensible).
pcm("ext-16bit-6ch-48k", by_ffmpeg("ext-16bit-6ch-48k", six48, "-c:a", "pcm_s16le"))
pcm("ext-24bit-6ch-48k", by_sox("ext-24bit-6ch-48k", six48, "-b", "24"))
pcm("ext-float32-6ch-22k", by_ffmpeg("ext-float32-6ch-22k", six48, "-ar", "22050", "-c:a", "pcm_f32le"))
pcm("ext-8bit-6ch-22k", by_ffmpeg("ext-8bit-6ch-22k", six48, "-ar", "22050", "-c:a", "pcm_u8"))
pcm("ext-8bit-mono-96k", by_ffmpeg("ext-8bit-mono-96k", mono48, "-ar", "96000", "-c:a", "pcm_u8"))
pcm("ext-16bit-stereo-96k", by_ffmpeg("ext-16bit-stereo-96k", stereo48, "-ar", "96000", "-c:a", "pcm_s16le"))

# Chunks around the audio: ffmpeg's LIST and bext, sox's fact; a 24-bit mono
# data chunk of an odd size with its pad byte, an odd JUNK chunk before it
# and LIST, cue and id3 chunks after it; a RIFF size too large and too small.
pcm("chunks-bext-24bit", by_ffmpeg("chunks-bext-24bit", stereo22, "-write_bext", "1", "-c:a", "pcm_s24le"))
odd = read(by_sox("odd", mono11, "-b", "24", effects=("trim", "0s", "1001s")))
assert chunk(odd, b"data")[1] & 1, "the 24-bit mono data chunk is not odd"
parts = parts_of(odd)
odd_parts = [p for p in parts if p[0] == b"fmt "] + [(b"JUNK", b"\0" * 27)] + [p for p in parts if p[0] != b"fmt "] + [
    (b"LIST", b"INFOINAM\x0b\0\0\0keysound 1\0"), (b"cue ", struct.pack("<I", 0)), (b"id3 ", b"ID3\3\0\0\0\0\0\1\0")]
pcm("chunks-odd-sizes", riff(odd_parts))
float_fact = read(by_sox("float-fact", mono11, "-e", "floating-point", "-b", "32"))
assert any(cid == b"fact" for cid, _, _ in chunks(float_fact)), "sox wrote no fact chunk"
pcm("chunks-fact-float", float_fact)
for name, change in (("riff-size-large", 1 << 20), ("riff-size-small", -100)):
    edited = bytearray(pcm24)
    struct.pack_into("<I", edited, 4, struct.unpack_from("<I", pcm24, 4)[0] + change)
    pcm(name, bytes(edited))

# Cut short: ADPCM in a block's samples and in its header, as sox decodes
# it; PCM and float in a frame: the whole frames before the cut.
for name, data, block, into in (("cut-ms-stereo-in-block", ms_stereo44, 3, 1001),
                                ("cut-ms-mono-in-header", ms_mono11, 2, 5),
                                ("cut-ima-stereo-in-block", ima_stereo44, 4, 8 + 8 * 7 + 3),
                                # the left channel has one whole word more than the right
                                ("cut-ima-stereo-between-channels", ima_stereo44, 2, 8 + 8 * 5 + 4 + 2),
                                ("cut-ima-mono-after-header", ima_mono11, 3, 4 + 2),
                                ("cut-ima-mono-in-header", ima_mono11, 3, 2)):
    write(os.path.join(WORK, name + ".wav"), cut_in_block(data, block, into))
    keep(name, cut_in_block(data, block, into), sox_decode(os.path.join(WORK, name + ".wav")))
start, _ = chunk(pcm24, b"data")
pcm("cut-pcm24-in-frame", pcm24[:start + 6 * 2000 + 4])
start, _ = chunk(float64, b"data")
pcm("cut-float64-in-frame", float64[:start + 8 * 1500 + 5])

# Refused: a fmt chunk that cannot be true.
fmt24 = fmt_of(pcm24)
parts24 = parts_of(pcm24)
host("fmt-after-data", riff([p for p in parts24 if p[0] != b"fmt "] + [p for p in parts24 if p[0] == b"fmt "]))
host("fmt-missing", riff([p for p in parts24 if p[0] != b"fmt "]))
host("fmt-too-short-pcm24", with_fmt(pcm24, fmt24[:14]))
ms_fmt = fmt_of(ms_stereo44)
host("fmt-too-short-ms", with_fmt(ms_stereo44, ms_fmt[:40]))  # a table of seven pairs, cut in its sixth
ext_fmt = fmt_of(read(os.path.join(OUT, "ext-24bit-6ch-48k.wav")))
ext = read(os.path.join(OUT, "ext-24bit-6ch-48k.wav"))
host("fmt-too-short-extensible", with_fmt(ext, ext_fmt[:18]))
for name, offset, value in (("fmt-no-channels", 2, 0), ("fmt-zero-rate", 4, 0), ("fmt-block-align-pcm24", 12, 4)):
    edited = bytearray(fmt24)
    struct.pack_into("<H" if offset != 4 else "<I", edited, offset, value)
    host(name, with_fmt(pcm24, edited))
float_fmt = fmt_of(float32)
struct.pack_into("<H", float_fmt, 12, 6)  # stereo 32-bit float: 8
host("fmt-block-align-float", with_fmt(float32, float_fmt))
ms_fmt = fmt_of(ms_stereo44)
struct.pack_into("<H", ms_fmt, 18, struct.unpack_from("<H", ms_fmt, 18)[0] + 1)  # one sample past the block
host("fmt-ms-samples-past-block", with_fmt(ms_stereo44, ms_fmt))
ima_fmt = fmt_of(ima_stereo44)
struct.pack_into("<H", ima_fmt, 18, struct.unpack_from("<H", ima_fmt, 18)[0] + 1)
host("fmt-ima-samples-past-block", with_fmt(ima_stereo44, ima_fmt))
ms_fmt = fmt_of(ms_stereo44)
struct.pack_into("<HHH", ms_fmt, 16, 4, struct.unpack_from("<H", ms_fmt, 18)[0], 0)  # no coefficient pairs
host("fmt-ms-no-coefficients", with_fmt(ms_stereo44, ms_fmt[:22]))
# Blocks whose predictor index is past the file's table of seven pairs: in
# the first block the file cannot be true; in a later one the blocks before
# it play, as sox decodes the file cut there.
ms_align = struct.unpack_from("<H", fmt_of(ms_stereo44), 12)[0]
start, _ = chunk(ms_stereo44, b"data")
edited = bytearray(ms_stereo44)
edited[start + 1] = 7  # block 0, the right channel
host("ms-predictor-past-table-first", bytes(edited))
edited = bytearray(ms_stereo44)
edited[start + 3 * ms_align + 1] = 7  # block 3, the right channel
write(os.path.join(WORK, "ms-predictor-cut.wav"), cut_in_block(ms_stereo44, 3, 0))
keep("ms-predictor-past-table", bytes(edited), sox_decode(os.path.join(WORK, "ms-predictor-cut.wav")))
alaw = bytearray(ext_fmt)
struct.pack_into("<H", alaw, 24, 6)  # the A-law subformat
host("fmt-extensible-alaw", with_fmt(ext, alaw))

# The host's loader keeps these, as it plays them today.
for name, wav, encoding in (("plain-8bit-mono-22k", mono22, ("-b", "8")), ("plain-16bit-stereo-44k", stereo44, ()),
                            ("plain-16bit-mono-11k", mono11, ()), ("alaw-mono-22k", mono22, ("-e", "a-law")),
                            ("mulaw-stereo-22k", stereo22, ("-e", "u-law")),
                            ("gsm-mono-8k", mono11, ("-r", "8000", "-e", "gsm-full-rate"))):
    host(name, read(by_sox(name, wav, *encoding)))
host("mp3-in-wav", read(by_ffmpeg("mp3-in-wav", stereo44, "-c:a", "libmp3lame")))
