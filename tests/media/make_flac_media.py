#!/usr/bin/env python3
"""The FLAC keysounds of the sound scenarios, made by the reference encoder
(flac) and by ffmpeg's encoder from sox's sources, with their references:
`flac -d` of each file, reduced to 16 bits as the plug-in must reduce it
(narrower samples widened, wider ones rounded to nearest with ties away from
zero, then clipped).

    make_flac_media.py OUT

For every NAME of the table below: OUT/NAME.flac (.oga for FLAC in Ogg) and
OUT/NAME.ref. Cut and damaged files get as reference what decodes before the
cut or the damage: the whole frames before it.
"""
import array
import os
import struct
import subprocess
import sys

OUT = sys.argv[1]
os.makedirs(OUT, exist_ok=True)
WORK = os.path.join(OUT, "work")
os.makedirs(WORK, exist_ok=True)


def run(*args, stdout=None):
    subprocess.run(args, check=True, stdout=stdout)


def source(name, rate, channels, bits, seconds, *synth):
    wav = os.path.join(WORK, name + ".wav")
    run("sox", "-V1", "-n", "-r", str(rate), "-c", str(channels), "-b", str(bits), wav, "synth", str(seconds), *synth)
    return wav


def reference_samples(path, ogg):
    """flac -d of the file as signed little-endian samples and their width."""
    raw = os.path.join(WORK, os.path.basename(path) + ".pcm")
    args = ["flac", "-s", "-f", "-d", "--force-raw-format", "--endian=little", "--sign=signed"]
    if ogg:
        args.append("--ogg")
    run(*args, "-o", raw, path)
    with open(raw, "rb") as f:
        data = f.read()
    os.remove(raw)
    return data


def to16(sample, bits):
    if bits < 16:
        v = sample << (16 - bits)
    elif bits > 16:
        shift = bits - 16
        half = 1 << (shift - 1)
        v = (sample + half) >> shift if sample >= 0 else -((half - sample) >> shift)
    else:
        v = sample
    return max(-32768, min(32767, v))


def reduce(data, bits):
    width = (bits + 7) // 8
    out = array.array("h")
    for at in range(0, len(data), width):
        sample = int.from_bytes(data[at:at + width], "little", signed=True)
        out.append(to16(sample, bits))
    if sys.byteorder != "little":
        out.byteswap()
    return out.tobytes()


def write_reference(name, path, bits, ogg=False):
    data = reference_samples(path, ogg)
    pcm = reduce(data, bits)
    with open(os.path.join(OUT, name + ".ref"), "wb") as f:
        f.write(pcm)
    return pcm


def flac(name, wav, bits, *options):
    path = os.path.join(OUT, name + (".oga" if "--ogg" in options else ".flac"))
    run("flac", "-s", "-f", *options, "-o", path, wav)
    return write_reference(name, path, bits, "--ogg" in options)


def ffmpeg(name, wav, bits, *options, ogg=False):
    path = os.path.join(OUT, name + (".oga" if ogg else ".flac"))
    run("ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", wav, "-c:a", "flac", *options,
        *(["-f", "ogg"] if ogg else []), path)
    return write_reference(name, path, bits, ogg)


# The frames of a native stream, found by their sync code and header CRC-8.
def crc8(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = ((crc << 1) ^ 0x07) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def audio_offset(data):
    at = 4
    while True:
        header = data[at]
        length = int.from_bytes(data[at + 1:at + 4], "big")
        at += 4 + length
        if header & 0x80:
            return at


def utf8_number(data, at):
    first = data[at]
    if first < 0x80:
        return first, 1
    count = 0
    while first & (0x80 >> count):
        count += 1
    value = first & (0xFF >> (count + 1))
    for i in range(1, count):
        value = (value << 6) | (data[at + i] & 0x3F)
    return value, count


BLOCK_SIZES = {1: 192, 2: 576, 3: 1152, 4: 2304, 5: 4608, 8: 256, 9: 512, 10: 1024, 11: 2048, 12: 4096,
               13: 8192, 14: 16384, 15: 32768}


def frame_header(data, at):
    """(header bytes, block size) of a frame starting at `at`, or None."""
    if at + 16 > len(data):
        return None
    if data[at] != 0xFF or data[at + 1] & 0xFE != 0xF8:
        return None
    code, rate_code = data[at + 2] >> 4, data[at + 2] & 0x0F
    _, length = utf8_number(data, at + 4)
    end = at + 4 + length
    if code == 6:
        size = data[end] + 1
        end += 1
    elif code == 7:
        size = int.from_bytes(data[end:end + 2], "big") + 1
        end += 2
    elif code in BLOCK_SIZES:
        size = BLOCK_SIZES[code]
    else:
        return None
    end += {12: 1, 13: 2, 14: 2}.get(rate_code, 0)
    if crc8(data[at:end]) != data[end]:
        return None
    return end + 1 - at, size


def frames(data):
    """(offset, block size) of each frame, and the end of the last."""
    found = []
    at = audio_offset(data)
    start = at
    while at < len(data) - 2:
        header = frame_header(data, at)
        if header is not None and at != start:
            # a frame ends where the next begins, with its CRC-16 over it
            if crc16(data[start:at - 2]) == int.from_bytes(data[at - 2:at], "big"):
                found.append(start)
                start = at
        at += 1
    found.append(start)
    sizes = [frame_header(data, f)[1] for f in found]
    return list(zip(found, sizes))


def keep_frames(name, data, reference, count, channels, block_sizes):
    """A file of `data` with the reference of its first `count` frames."""
    frames_kept = sum(block_sizes[:count])
    with open(os.path.join(OUT, name + ".flac"), "wb") as f:
        f.write(data)
    with open(os.path.join(OUT, name + ".ref"), "wb") as f:
        f.write(reference[:frames_kept * channels * 2])


def variable_blocks(name, wav, bits, channels, pieces):
    """One stream of frames of several encodes of different block sizes, in
    variable-block-size form: each frame header gives its first sample."""
    out = None
    total = 0
    body = b""
    sizes = []
    for blocksize, start, length in pieces:
        part = os.path.join(WORK, "%s-%d.flac" % (name, blocksize))
        run("sox", "-V1", wav, os.path.join(WORK, "piece.wav"), "trim", "%ds" % start, "%ds" % length)
        run("flac", "-s", "-f", "--no-seektable", "--no-padding", "-b", str(blocksize), "-o", part,
            os.path.join(WORK, "piece.wav"))
        with open(part, "rb") as f:
            data = f.read()
        if out is None:
            out = bytearray(data[:audio_offset(data)])
        found = frames(data)
        ends = [f for f, _ in found[1:]] + [len(data)]
        for (at, size), end in zip(found, ends):
            header_bytes, _ = frame_header(data, at)
            _, length_n = utf8_number(data, at + 4)
            rest = data[at + 4 + length_n:at + header_bytes - 1]
            number = bytearray()
            # the first sample's number, UTF-8 coded as the format has it
            value = total
            if value < 0x80:
                number.append(value)
            else:
                chunks = []
                while True:
                    chunks.insert(0, value & 0x3F)
                    value >>= 6
                    if value < (0x40 >> len(chunks)):
                        break
                count = len(chunks) + 1
                number.append(((0xFF << (8 - count)) & 0xFF) | value)
                number.extend(0x80 | c for c in chunks)
            header = bytearray(data[at:at + 4])
            header[1] |= 0x01
            header += number + rest
            header.append(crc8(header))
            frame = header + data[at + header_bytes:end - 2]
            frame += crc16(frame).to_bytes(2, "big")
            body += frame
            total += size
            sizes.append(size)
    # STREAMINFO: the block sizes seen, the new total, no MD5 (the pieces' sums
    # are not the stream's).
    info = 8  # after "fLaC" and the block's header
    smallest, largest = min(sizes[:-1] or sizes), max(sizes)
    out[info:info + 2] = smallest.to_bytes(2, "big")
    out[info + 2:info + 4] = largest.to_bytes(2, "big")
    packed = int.from_bytes(out[info + 10:info + 18], "big")
    packed = (packed & ~((1 << 36) - 1)) | total
    out[info + 10:info + 18] = packed.to_bytes(8, "big")
    out[info + 18:info + 34] = bytes(16)
    path = os.path.join(OUT, name + ".flac")
    with open(path, "wb") as f:
        f.write(bytes(out) + body)
    write_reference(name, path, bits)


# The table. Rates 8 to 96 kHz, 1, 2 and 6 channels, 8 to 32 bits.
noise = ("pinknoise",)
stereo_tones = ("sine", "440", "sine", "660")
six = ("sine", "100", "sine", "200", "sine", "300", "sine", "400", "sine", "500", "sine", "600")

mono8k8 = source("mono8k8", 8000, 1, 8, 0.4, "sine", "440", "gain", "-3")
flac("flac-8bit-mono-8k", mono8k8, 8, "-b", "576")
stereo44 = source("stereo44", 44100, 2, 16, 0.5, *stereo_tones, "gain", "-1")
stereo16 = flac("flac-16bit-stereo-44k", stereo44, 16, "-b", "4608")
flac("flac-16bit-stereo-44k-no-seektable", stereo44, 16, "-b", "1152", "--no-seektable", "--no-padding")
flac("flac-16bit-stereo-44k-best", stereo44, 16, "-8", "-b", "2304")
# 24 bits: noise in one channel, a full-scale square in the other, so that
# ties and the clip at the top are both met.
loud24 = source("loud24", 48000, 2, 24, 0.4, "pinknoise", "square", "300")
flac("flac-24bit-stereo-48k", loud24, 24, "-b", "1152")
ref24 = reference_samples(os.path.join(OUT, "flac-24bit-stereo-48k.flac"), False)
samples24 = [int.from_bytes(ref24[i:i + 3], "little", signed=True) for i in range(0, len(ref24), 3)]
assert any(s & 0xFF == 0x80 and s > 0 for s in samples24), "no positive tie in the 24-bit source"
assert any(s & 0xFF == 0x80 and s < 0 for s in samples24), "no negative tie in the 24-bit source"
assert any(s > 0x7FFF7F for s in samples24), "no sample that rounds past the top in the 24-bit source"
hi96 = source("hi96", 96000, 1, 24, 0.3, *noise)
flac("flac-24bit-mono-96k-192", hi96, 24, "-b", "192")
six48 = source("six48", 48000, 6, 16, 0.3, *six)
flac("flac-16bit-6ch-48k", six48, 16, "-b", "4096")
six22 = source("six22", 22050, 6, 24, 0.3, *six)
flac("flac-24bit-6ch-22k", six22, 24, "-b", "576", "--no-seektable")
mono32 = source("mono32", 44100, 1, 32, 0.2, *noise)
flac("flac-32bit-mono-44k", mono32, 32)
mono16k = source("mono16k", 16000, 1, 16, 0.3, "sine", "880")
flac("flac-16bit-mono-16k-ogg", mono16k, 16, "--ogg")
flac("flac-24bit-stereo-48k-ogg", loud24, 24, "--ogg", "-b", "4608")

ffmpeg("ffmpeg-16bit-stereo-44k", stereo44, 16)
ffmpeg("ffmpeg-24bit-mono-96k", hi96, 24)
ffmpeg("ffmpeg-16bit-6ch-48k", six48, 16)
ffmpeg("ffmpeg-16bit-stereo-44k-ogg", stereo44, 16, ogg=True)
# ffmpeg's encoder takes 8-bit sources as 16-bit ones.
ffmpeg("ffmpeg-8bit-mono-8k", mono8k8, 16)

# Without MD5 and without a length: raw PCM encoded from one pipe to another.
pcm16k = subprocess.run(["sox", "-V1", mono16k, "-t", "raw", "-"], check=True, capture_output=True).stdout
piped = subprocess.run(["flac", "-s", "--force-raw-format", "--endian=little", "--sign=signed", "--channels=1",
                        "--bps=16", "--sample-rate=16000", "-c", "-"], input=pcm16k, check=True,
                       capture_output=True).stdout
with open(os.path.join(OUT, "flac-16bit-mono-16k-piped.flac"), "wb") as f:
    f.write(piped)
write_reference("flac-16bit-mono-16k-piped", os.path.join(OUT, "flac-16bit-mono-16k-piped.flac"), 16)

variable_blocks("flac-16bit-stereo-44k-variable", stereo44, 16, 2,
                [(1152, 0, 5000), (576, 5000, 3000), (4608, 8000, 9300), (192, 17300, 800)])

# Cut and damaged: the 16-bit stereo file, which has a seek table.
with open(os.path.join(OUT, "flac-16bit-stereo-44k.flac"), "rb") as f:
    good = f.read()
found = frames(good)
sizes = [s for _, s in found]
start = audio_offset(good)
keep_frames("cut-in-streaminfo", good[:20], b"", 0, 2, sizes)
keep_frames("cut-in-seektable", good[:42 + 10], b"", 0, 2, sizes)
keep_frames("cut-after-headers", good[:start], b"", 0, 2, sizes)
keep_frames("cut-in-third-frame", good[:found[2][0] + 40], stereo16, 2, 2, sizes)
keep_frames("cut-one-byte-short", good[:-1], stereo16, len(found) - 1, 2, sizes)
damaged = bytearray(good)
damaged[(found[2][0] + found[3][0]) // 2] ^= 0x5A
keep_frames("damaged-frame-crc", bytes(damaged), stereo16, 2, 2, sizes)
broken = bytearray(good)
broken[8] ^= 0xFF  # STREAMINFO's block sizes
broken[4] = 0x7F   # and its block type: no STREAMINFO at all
keep_frames("damaged-streaminfo", bytes(broken), b"", 0, 2, sizes)
