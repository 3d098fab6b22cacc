#include "media/sound/wav_decode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace {

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagMsAdpcm = 2;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagImaAdpcm = 0x11;
constexpr std::uint16_t kTagExtensible = 0xFFFE;

// The subformats' GUIDs, KSDATAFORMAT_SUBTYPE_PCM and _IEEE_FLOAT, as the
// file stores them: the tag in the first two bytes, then a fixed tail.
constexpr unsigned char kSubformatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// What the fmt chunk's fields need of it, by format.
constexpr std::uint32_t kFmtBytes = 16;            // tag .. bits per sample
constexpr std::uint32_t kImaFmtBytes = 20;         // + extra size, samples per block
constexpr std::uint32_t kMsAdpcmFmtBytes = 22;     // + extra size, samples per block, coefficient count
constexpr std::uint32_t kExtensibleFmtBytes = 40;  // + extra size, valid bits, channel mask, subformat
// A block's predictor index is one byte: coefficient pairs past 256 are never used.
constexpr std::uint32_t kMaxCoefficients = 256;

constexpr int kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

constexpr int kImaSteps[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
                               25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
                               88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
                               307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
                               1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
                               3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
                               12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kImaIndexChange[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kImaMaxIndex = 88;

enum class Coding : std::uint8_t { pcm, floating, msAdpcm, imaAdpcm };

// What the fmt chunk says, as far as the decode needs it.
struct WavFormat {
    Coding coding = Coding::pcm;
    const char* variant = nullptr;
    unsigned channels = 0;
    std::uint32_t rate = 0;
    std::uint32_t blockAlign = 0;
    unsigned bits = 0;  // of a sample's container (PCM, float)
    std::uint32_t samplesPerBlock = 0;
    std::uint32_t coefficients = 0;  // MS-ADPCM: the file's count
    std::int16_t coef[kMaxCoefficients][2] = {};
};

std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::int16_t Le16s(const unsigned char* p) { return static_cast<std::int16_t>(Le16(p)); }
std::uint32_t Le32(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::int16_t Clip16(std::int64_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, INT16_MIN, INT16_MAX));
}

// The samples a block of `bytes` (the whole block, or a short last one) gives
// each channel, no more than its samples per block: whole nibbles past the
// headers, as SoX reads them.
std::uint32_t SamplesInBlock(const WavFormat& f, std::uint32_t bytes) {
    const std::uint32_t ch = f.channels;
    std::uint64_t samples = 0;
    if (f.coding == Coding::msAdpcm) {
        if (bytes < 7u * ch) return 0;
        samples = 2u + std::uint64_t{bytes - 7u * ch} * 2u / ch;
    } else {
        if (bytes < 4u * ch) return 0;
        samples = 1u + std::uint64_t{(bytes - 4u * ch) / (4u * ch)} * 8u;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(samples, f.samplesPerBlock));
}

// "Not ours" (the host's loader keeps it: notFormat), a fmt that cannot be
// true (its stop), or decoded (`f` filled).
SoundStop ReadFmt(const unsigned char* p, std::uint32_t size, WavFormat& f) {
    if (size < 2) return SoundStop::fmtTooShort;
    std::uint16_t tag = Le16(p);
    const bool extensible = tag == kTagExtensible;
    if (size < kFmtBytes) {
        const bool ours = tag == kTagPcm || tag == kTagFloat || tag == kTagMsAdpcm || tag == kTagImaAdpcm || extensible;
        return ours ? SoundStop::fmtTooShort : SoundStop::notFormat;
    }
    f.channels = Le16(p + 2);
    f.rate = Le32(p + 4);
    f.blockAlign = Le16(p + 12);
    f.bits = Le16(p + 14);
    if (extensible) {
        if (size < kExtensibleFmtBytes) return SoundStop::fmtTooShort;
        if (std::memcmp(p + 26, kSubformatTail, sizeof kSubformatTail) != 0) return SoundStop::badSubformat;
        tag = Le16(p + 24);
        if (tag != kTagPcm && tag != kTagFloat) return SoundStop::badSubformat;
    }
    switch (tag) {
    case kTagPcm:
        // 8 and 16 bits outside an extensible chunk are the host's; so is any
        // width but a whole byte's.
        if (extensible ? f.bits % 8 != 0 || f.bits < 8 || f.bits > 32 : f.bits != 24 && f.bits != 32) {
            return SoundStop::notFormat;
        }
        f.coding = Coding::pcm;
        f.variant = extensible ? WavVariant::extensiblePcm : WavVariant::pcm;
        break;
    case kTagFloat:
        if (f.bits != 32 && f.bits != 64) return SoundStop::notFormat;
        f.coding = Coding::floating;
        f.variant = extensible ? WavVariant::extensibleFloat : WavVariant::ieeeFloat;
        break;
    case kTagMsAdpcm:
        if (size < kMsAdpcmFmtBytes) return SoundStop::fmtTooShort;
        f.coding = Coding::msAdpcm;
        f.variant = WavVariant::msAdpcm;
        f.samplesPerBlock = Le16(p + 18);
        f.coefficients = Le16(p + 20);
        if (size - kMsAdpcmFmtBytes < std::uint64_t{f.coefficients} * 4u) return SoundStop::fmtTooShort;
        // No pair any block could name.
        if (f.coefficients == 0) return SoundStop::badPredictor;
        for (std::uint32_t i = 0; i < std::min(f.coefficients, kMaxCoefficients); ++i) {
            f.coef[i][0] = Le16s(p + kMsAdpcmFmtBytes + 4 * i);
            f.coef[i][1] = Le16s(p + kMsAdpcmFmtBytes + 4 * i + 2);
        }
        break;
    case kTagImaAdpcm:
        if (size < kImaFmtBytes) return SoundStop::fmtTooShort;
        f.coding = Coding::imaAdpcm;
        f.variant = WavVariant::imaAdpcm;
        f.samplesPerBlock = Le16(p + 18);
        break;
    default:
        return SoundStop::notFormat;
    }
    if (f.channels == 0) return SoundStop::noChannels;
    if (f.rate == 0) return SoundStop::noRate;
    if (f.coding == Coding::pcm || f.coding == Coding::floating) {
        if (f.blockAlign != f.channels * (f.bits / 8)) return SoundStop::badBlockAlign;
    } else {
        if (f.blockAlign == 0) return SoundStop::badBlockAlign;
        // Every sample the block promises must be in it.
        if (f.samplesPerBlock == 0 || SamplesInBlock(f, f.blockAlign) < f.samplesPerBlock) {
            return SoundStop::badSamplesPerBlock;
        }
    }
    return SoundStop::decoded;
}

// The file's chunks: the fmt chunk read into `f`, the data chunk's place and
// the bytes of it the file has.
struct WavLayout {
    std::uint64_t dataAt = 0;
    std::uint64_t dataBytes = 0;
    bool cut = false;  // the chunk runs past the file's end
};

// The file's bytes by offset: from the first bytes the decoder table read
// when they hold them, so that a WAV the host keeps costs no read of its own
// beyond them.
class WavReader {
public:
    WavReader(std::FILE* file, const unsigned char* head, std::size_t headBytes)
        : file_(file), head_(head), headBytes_(headBytes) {}

    bool Read(std::uint64_t at, void* into, std::size_t bytes) {
        if (at + bytes <= headBytes_) {
            std::memcpy(into, head_ + at, bytes);
            return true;
        }
        if (at > static_cast<std::uint64_t>(INT32_MAX)) return false;
        return std::fseek(file_, static_cast<long>(at), SEEK_SET) == 0 && std::fread(into, 1, bytes, file_) == bytes;
    }
    // Whether `bytes` from `at` are in the file; the file's size is asked for
    // only past the first bytes.
    std::uint64_t Has(std::uint64_t at, std::uint64_t bytes) {
        if (at + bytes <= headBytes_) return bytes;
        if (!sized_) {
            sized_ = true;
            const long end = std::fseek(file_, 0, SEEK_END) == 0 ? std::ftell(file_) : -1;
            fileBytes_ = end < 0 ? 0 : static_cast<std::uint64_t>(end);
        }
        return at >= fileBytes_ ? 0 : std::min(bytes, fileBytes_ - at);
    }

private:
    std::FILE* file_;
    const unsigned char* head_;
    std::size_t headBytes_;
    bool sized_ = false;
    std::uint64_t fileBytes_ = 0;
};

// An MS-ADPCM file whose first block names a coefficient pair past the
// table cannot be true before a buffer is made; damage in a later block cuts
// the sound short there instead.
bool FirstBlockTrue(WavReader& reader, const WavFormat& f, const WavLayout& layout) {
    if (f.coding != Coding::msAdpcm || layout.dataBytes < std::uint64_t{7} * f.channels) return true;
    unsigned char predictors[256];
    for (unsigned c = 0; c < f.channels; c += sizeof predictors) {
        const auto n = static_cast<std::size_t>(std::min<unsigned>(f.channels - c, sizeof predictors));
        if (!reader.Read(layout.dataAt + c, predictors, n)) return true;  // the decode finds the file cut
        for (std::size_t i = 0; i < n; ++i) {
            if (predictors[i] >= f.coefficients) return false;
        }
    }
    return true;
}

SoundStop ReadChunks(WavReader& reader, WavFormat& f, WavLayout& layout) {
    bool fmtRead = false;
    bool dataFirst = false;
    // Chunks follow "WAVE" up to the file's end, whatever the RIFF size says.
    for (std::uint64_t at = 12; reader.Has(at, 8) == 8;) {
        unsigned char header[8];
        if (!reader.Read(at, header, sizeof header)) break;
        const std::uint64_t body = at + 8;
        const std::uint32_t size = Le32(header + 4);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            if (dataFirst) return SoundStop::fmtAfterData;
            // No more than the largest format needs: a coefficient table of 256 pairs.
            unsigned char fmt[kMsAdpcmFmtBytes + 4 * kMaxCoefficients] = {};
            const std::uint64_t has = reader.Has(body, size);
            const auto bytes = static_cast<std::size_t>(std::min<std::uint64_t>(has, sizeof fmt));
            if (!reader.Read(body, fmt, bytes)) return SoundStop::failed;
            // Its length as the file has it: a larger coefficient table than
            // read is only checked for its length.
            const SoundStop read = ReadFmt(fmt, static_cast<std::uint32_t>(has), f);
            if (read != SoundStop::decoded) return read;
            fmtRead = true;
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (fmtRead) {
                const std::uint64_t has = reader.Has(body, size);
                layout = {body, has, has < size};
                return FirstBlockTrue(reader, f, layout) ? SoundStop::decoded : SoundStop::badPredictor;
            }
            dataFirst = true;
        }
        // Every chunk is padded to an even size.
        at = body + size + (size & 1u);
    }
    if (!fmtRead) return SoundStop::fmtMissing;
    return SoundStop::decoded;  // no data chunk: nothing to play
}

std::uint64_t FramesIn(const WavFormat& f, std::uint64_t dataBytes) {
    if (f.coding == Coding::pcm || f.coding == Coding::floating) return dataBytes / f.blockAlign;
    const std::uint64_t blocks = dataBytes / f.blockAlign;
    const auto rest = static_cast<std::uint32_t>(dataBytes % f.blockAlign);
    return blocks * f.samplesPerBlock + SamplesInBlock(f, rest);
}

// Decodes into the block, frame by frame, at most `capacity` frames.
class SampleWriter {
public:
    SampleWriter(char* block, std::uint64_t capacity, unsigned channels)
        : out_(block), end_(block + capacity * channels * 2u), frameBytes_(channels * 2u) {}
    bool Full() const { return out_ == end_; }
    // Whole frames only: a frame is written when there is room for all of it.
    std::uint64_t FramesLeft() const { return static_cast<std::uint64_t>(end_ - out_) / frameBytes_; }
    void Put(std::int16_t sample) {
        std::memcpy(out_, &sample, sizeof sample);
        out_ += sizeof sample;
    }

private:
    char* out_;
    char* end_;
    unsigned frameBytes_;
};

std::int16_t PcmSample(const unsigned char* p, unsigned bytes) {
    switch (bytes) {
    case 1:
        return static_cast<std::int16_t>((p[0] - 128) * 256);
    case 2:
        return Le16s(p);
    case 3: {
        // The 24 bits as the top of a 32-bit word, shifted back with their sign.
        const std::uint32_t word = std::uint32_t{p[0]} << 8 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 24;
        return SampleTo16(static_cast<std::int32_t>(word) >> 8, 24);
    }
    default:
        return SampleTo16(static_cast<std::int32_t>(Le32(p)), 32);
    }
}

std::int16_t FloatSample(const unsigned char* p, unsigned bytes) {
    if (bytes == 4) {
        float x = 0;
        std::memcpy(&x, p, sizeof x);
        return FloatTo16(x);
    }
    double x = 0;
    std::memcpy(&x, p, sizeof x);
    return FloatTo16(x);
}

// `frames` whole frames of PCM or float at `p`.
void DecodeFrames(const WavFormat& f, const unsigned char* p, std::uint64_t frames, SampleWriter& out) {
    const unsigned bytes = f.bits / 8;
    const std::uint64_t samples = frames * f.channels;
    if (f.coding == Coding::floating) {
        for (std::uint64_t i = 0; i < samples; ++i, p += bytes) out.Put(FloatSample(p, bytes));
    } else {
        for (std::uint64_t i = 0; i < samples; ++i, p += bytes) out.Put(PcmSample(p, bytes));
    }
}

// One ADPCM channel's state through a block. 32-bit fields, widened only
// for the products that need it: the 32-bit target pays for every 64-bit
// multiply of two 64-bit values, not for 32 by 32 into 64.
struct AdpcmChannel {
    std::int32_t coef1, coef2, delta, sample1, sample2;  // MS-ADPCM
    int sample, index;                                   // IMA-ADPCM
};

// Whether the block's header names a coefficient pair of the table for
// every channel: a block too short for its header plays nothing anyway.
bool PredictorsInTable(const WavFormat& f, const unsigned char* p, std::uint32_t bytes) {
    if (bytes < 7u * f.channels) return true;
    for (unsigned c = 0; c < f.channels; ++c) {
        if (p[c] >= f.coefficients) return false;
    }
    return true;
}

// One MS-ADPCM block of `bytes`, its predictors in the table.
void DecodeMsAdpcm(const WavFormat& f, const unsigned char* p, std::uint32_t bytes, AdpcmChannel* state,
                   SampleWriter& out) {
    const unsigned ch = f.channels;
    const auto samples =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(SamplesInBlock(f, bytes), out.FramesLeft()));
    if (samples == 0) return;
    // The header gives every channel's predictor, then every delta, then the
    // newer sample of each, then the older one.
    for (unsigned c = 0; c < ch; ++c) {
        AdpcmChannel& s = state[c];
        s.coef1 = f.coef[p[c]][0];
        s.coef2 = f.coef[p[c]][1];
        s.delta = Le16s(p + ch + 2 * c);
        s.sample1 = Le16s(p + 3 * ch + 2 * c);
        s.sample2 = Le16s(p + 5 * ch + 2 * c);
    }
    for (unsigned c = 0; c < ch; ++c) out.Put(static_cast<std::int16_t>(state[c].sample2));
    if (samples == 1) return;
    for (unsigned c = 0; c < ch; ++c) out.Put(static_cast<std::int16_t>(state[c].sample1));
    const unsigned char* nibbles = p + 7 * ch;
    std::uint32_t nibble = 0;
    for (std::uint32_t i = 2; i < samples; ++i) {
        for (unsigned c = 0; c < ch; ++c, ++nibble) {
            const unsigned byte = nibbles[nibble / 2];
            const unsigned code = nibble % 2 == 0 ? byte >> 4 : byte & 0x0F;
            const std::int32_t signedCode =
                code >= 8 ? static_cast<std::int32_t>(code) - 16 : static_cast<std::int32_t>(code);
            AdpcmChannel& s = state[c];
            // An arithmetic shift, rounding toward minus infinity. Two 16-bit
            // products can reach 2^31 together.
            const std::int64_t predicted = (std::int64_t{s.sample1} * s.coef1 + std::int64_t{s.sample2} * s.coef2) >> 8;
            const std::int16_t sample = Clip16(predicted + std::int64_t{signedCode} * s.delta);
            // No encoder lets the delta grow past 32 bits; a damaged block stops it there.
            const std::int64_t delta = (std::int64_t{kMsAdaptation[code]} * s.delta) >> 8;
            s.delta = static_cast<std::int32_t>(std::clamp<std::int64_t>(delta, 16, INT32_MAX));
            s.sample2 = s.sample1;
            s.sample1 = sample;
            out.Put(sample);
        }
    }
}

// One IMA-ADPCM block of `bytes`.
void DecodeImaAdpcm(const WavFormat& f, const unsigned char* p, std::uint32_t bytes, AdpcmChannel* state,
                    SampleWriter& out) {
    const unsigned ch = f.channels;
    const auto samples =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(SamplesInBlock(f, bytes), out.FramesLeft()));
    if (samples == 0) return;
    for (unsigned c = 0; c < ch; ++c) {
        state[c].sample = Le16s(p + 4 * c);
        state[c].index = std::min<int>(p[4 * c + 2], kImaMaxIndex);
        out.Put(static_cast<std::int16_t>(state[c].sample));
    }
    // After the headers, each channel in turn has a 4-byte word of eight
    // nibbles, low nibble first.
    const unsigned char* words = p + 4 * ch;
    for (std::uint32_t i = 1; i < samples; ++i) {
        const std::uint32_t group = (i - 1) / 8;
        const std::uint32_t k = (i - 1) % 8;
        for (unsigned c = 0; c < ch; ++c) {
            const unsigned byte = words[(std::uint64_t{group} * ch + c) * 4 + k / 2];
            const unsigned code = k % 2 == 0 ? byte & 0x0F : byte >> 4;
            AdpcmChannel& s = state[c];
            const int step = kImaSteps[s.index];
            // Bit by bit, as the IMA's practice and Windows' codec build it.
            int diff = step >> 3;
            if ((code & 4) != 0) diff += step;
            if ((code & 2) != 0) diff += step >> 1;
            if ((code & 1) != 0) diff += step >> 2;
            s.sample = Clip16((code & 8) != 0 ? s.sample - diff : s.sample + diff);
            s.index = std::clamp(s.index + kImaIndexChange[code & 7], 0, kImaMaxIndex);
            out.Put(static_cast<std::int16_t>(s.sample));
        }
    }
}

// How much of the data chunk one read takes: whole blocks (ADPCM) or frames.
constexpr std::uint32_t kReadBytes = 64 * 1024;

// The data chunk into `out`: decoded (to its end, or as far as the file or
// the block goes), cutShort (the file ended first), or why it stopped.
SoundStop DecodeData(std::FILE* file, const WavFormat& f, const WavLayout& layout, SampleWriter& out) {
    const std::uint32_t unit = f.blockAlign;
    const std::uint32_t chunk = std::max<std::uint32_t>(1, kReadBytes / unit) * unit;
    std::unique_ptr<char[]> buffer = AllocateBlock(chunk);
    const bool adpcm = f.coding == Coding::msAdpcm || f.coding == Coding::imaAdpcm;
    std::unique_ptr<AdpcmChannel[]> state = AllocateBlock<AdpcmChannel>(adpcm ? f.channels : 0);
    if (buffer == nullptr || (adpcm && state == nullptr)) return SoundStop::noMemory;
    if (layout.dataAt > static_cast<std::uint64_t>(INT32_MAX) ||
        std::fseek(file, static_cast<long>(layout.dataAt), SEEK_SET) != 0) {
        return SoundStop::cutShort;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.get());
    std::uint64_t left = layout.dataBytes;
    while (left != 0 && !out.Full()) {
        const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, chunk));
        const auto got = static_cast<std::uint32_t>(std::fread(buffer.get(), 1, want, file));
        left -= got;
        if (!adpcm) {
            DecodeFrames(f, bytes, std::min<std::uint64_t>(got / unit, out.FramesLeft()), out);
        } else {
            // The last block may be short: it gives what its whole bytes hold.
            for (std::uint32_t at = 0; at < got && !out.Full(); at += unit) {
                const std::uint32_t size = std::min(unit, got - at);
                if (f.coding == Coding::imaAdpcm) {
                    DecodeImaAdpcm(f, bytes + at, size, state.get(), out);
                } else if (PredictorsInTable(f, bytes + at, size)) {
                    DecodeMsAdpcm(f, bytes + at, size, state.get(), out);
                } else {
                    // Damage past the first block: what came before it plays.
                    return SoundStop::cutShort;
                }
            }
        }
        if (got != want) return SoundStop::cutShort;  // the file ends (or fails) before the chunk
    }
    return layout.cut ? SoundStop::cutShort : SoundStop::decoded;
}

bool TakesWav(const unsigned char* head, std::size_t bytes) {
    return bytes >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
}

std::int32_t DecodeWav(SoundFile& file, const unsigned char* head, std::size_t headBytes, SoundBufferDesc& desc,
                       PcmDestination& destination, SoundEnd& end) {
    WavFormat f;
    WavLayout layout;
    WavReader reader(file.get(), head, headBytes);
    const SoundStop chunks = ReadChunks(reader, f, layout);
    if (chunks != SoundStop::decoded) return Refused(end, chunks);
    const std::uint64_t frames = FramesIn(f, layout.dataBytes);
    const unsigned bits = f.coding == Coding::pcm || f.coding == Coding::floating ? f.bits : 0;
    end.format = {static_cast<int>(f.channels), static_cast<long>(f.rate), static_cast<std::int64_t>(frames), f.variant,
                  bits};
    if (!FitsSoundBuffer(end.format.channels, frames)) return Refused(end, SoundStop::tooLong);
    if (frames == 0) return Refused(end, SoundStop::nothingDecoded);
    std::unique_ptr<char[]> block;
    const std::int32_t reserved = ReserveBlock(destination, desc, end, block);
    if (reserved < 0) return reserved;
    const std::uint32_t size = desc.bufferBytes;
    const std::uint32_t capacity = size / (f.channels * 2u);
    SampleWriter out(block.get(), capacity, f.channels);
    const SoundStop data = DecodeData(file.get(), f, layout, out);
    if (data != SoundStop::decoded && data != SoundStop::cutShort) return Refused(end, data);
    const auto bytes = static_cast<std::uint32_t>(capacity - out.FramesLeft()) * f.channels * 2u;
    return destination.Fill(std::move(block), bytes, bytes >= size && data == SoundStop::decoded, end);
}

}  // namespace

std::int16_t FloatTo16(double sample) {
    if (std::isnan(sample)) return 0;
    const double v = sample * 32768.0;
    if (v >= INT16_MAX) return INT16_MAX;
    if (v <= INT16_MIN) return INT16_MIN;
    // Exact whatever the rounding mode: trunc, and the fraction it leaves.
    double whole = std::trunc(v);
    const double fraction = v - whole;
    if (fraction >= 0.5) whole += 1.0;
    if (fraction <= -0.5) whole -= 1.0;
    return static_cast<std::int16_t>(whole);
}

const SoundDecoder kWavDecoder{"WAV", &TakesWav, &DecodeWav};
