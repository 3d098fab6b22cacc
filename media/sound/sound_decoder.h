// The one decoder model of the sound room: what every decoder (Ogg Vorbis,
// FLAC, WAV) shares. A decoder is a row, SoundDecoder: it is known by the
// file's first bytes, reads the file's format, asks its PcmDestination for
// room, decodes into one block of 16-bit PCM and hands the block on; where it
// ended goes to a SoundEnd. No Windows header here, so that the decoders also
// build natively (sanitizers, fuzzing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "host/sound_buffer_desc.h"

// The results of a decode are HRESULTs, spelt out here for the native build.
namespace DecodeResult {
inline constexpr std::int32_t ok = 0;
inline constexpr std::int32_t fail = static_cast<std::int32_t>(0x80004005);         // E_FAIL
inline constexpr std::int32_t outOfMemory = static_cast<std::int32_t>(0x8007000E);  // E_OUTOFMEMORY
}  // namespace DecodeResult

// Where a decode ended, beside its HRESULT, for the log: why a found file went
// to the host's loader, or that it held less than its header said. Each has
// one text (SoundEnd::Describe).
enum class SoundStop : std::uint8_t {
    decoded,          // the whole stream
    cutShort,         // decoded, but less than the file's header gives
    cannotOpen,       // the file does not open
    notFormat,        // not the decoder's format: the next decoder of the table may take it
    badHeaders,       // the decoder's format, but its headers do not read
    tooLong,          // its PCM would not fit in a sound buffer's 32-bit size
    bufferRefused,    // the target's Create failed
    noMemory,         // no block for the PCM
    noDecoderMemory,  // no memory for the decoder's own state
    nothingDecoded,   // not one frame of PCM
    writeRefused,     // the target's Write failed
    failed,           // anything else
    // A WAV whose "fmt " chunk cannot be true: the host's loader gets it.
    fmtAfterData,
    fmtTooShort,
    fmtMissing,
    noChannels,
    noRate,
    badBlockAlign,
    badSamplesPerBlock,
    badPredictor,
    badSubformat,
};

// The PCM's format as the file gives it: what the host's description is
// filled from, and what the log names.
struct PcmFormat {
    int channels = 0;
    long rate = 0;
    std::int64_t frames = 0;
    const char* variant = nullptr;  // the format inside the container ("MS-ADPCM"), or null
    unsigned bits = 0;              // the file's bits per sample where the log names them; 0: not named
};

struct SoundDecoder;

// Where one decode ended, and what it had found by then.
struct SoundEnd {
    SoundStop stop = SoundStop::failed;
    const SoundDecoder* decoder = nullptr;  // the decoder that answered; null: none got the file
    PcmFormat format;                       // once the decoder has read it

    // Whether the file turned out to be one a decoder takes (its format was
    // read), so that a folder of such files is worth decoding ahead.
    bool Opened() const;
    // The stop as the log says it ("damaged FLAC headers").
    void Describe(char* text, std::size_t size) const;
};

// Records where the decode ended; returns `result`.
std::int32_t Ended(SoundEnd& end, SoundStop stop, std::int32_t result);
// The same for a stop of the decoder's own: outOfMemory for the two memory
// stops, fail for the rest.
std::int32_t Refused(SoundEnd& end, SoundStop stop);

// The one way a decode asks for memory of its own: `count` elements, null
// when there is no memory, never an exception. The block is not cleared.
template <class T = char>
std::unique_ptr<T[]> AllocateBlock(std::size_t count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

// Every field but offsets 32..35: 16-bit PCM of `channels` at `rate`, the
// frame count's low 32 bits in 32-bit arithmetic, as the host's.
void FillSoundBufferDesc(SoundBufferDesc& desc, int channels, long rate, std::int64_t frames);
// Whether `frames` of 16-bit PCM of `channels` fit in a buffer's 32-bit size.
bool FitsSoundBuffer(int channels, std::uint64_t frames);

// One integer sample of `bits` bits (4 to 32) as 16 bits: narrower samples
// are widened, wider ones rounded to nearest with ties away from zero, then
// clipped. No dither: two decodes give the same bytes.
std::int16_t SampleTo16(std::int32_t sample, unsigned bits);

// The sound buffer being made: the host's DirectSound buffer in the plug-in, a
// plain one elsewhere. The target owns what Create makes.
class SoundBufferTarget {
public:
    virtual std::int32_t Create(SoundBufferDesc& desc) = 0;
    // One call with the whole PCM, from offset 0.
    virtual std::int32_t Write(const char* pcm, std::uint32_t bytes) = 0;

protected:
    ~SoundBufferTarget() = default;
};

// Where one decode's PCM goes: the host's buffer, or memory of the decode's
// own. The decode is the same either way, so is its PCM.
class PcmDestination {
public:
    // Whether a file that does not give its length may be decoded first and
    // its room made after (the host's buffer may; memory admitted ahead may not).
    virtual bool TakesUnsized() const = 0;
    // Once the format is known: `desc` filled from it and room made. The block
    // the file is decoded into then has desc.bufferBytes as this leaves them.
    virtual std::int32_t Reserve(const PcmFormat& format, SoundBufferDesc& desc, SoundEnd& end) = 0;
    // The block with `bytes` of PCM decoded into it; `whole`: the file held all
    // its header gave.
    virtual std::int32_t Fill(std::unique_ptr<char[]> block, std::uint32_t bytes, bool whole, SoundEnd& end) = 0;

protected:
    ~PcmDestination() = default;
};

// Room made in `destination` for end.format, and the block of the size it
// made into `block`: what a decoder that knows its length does first. An
// HRESULT; on failure `block` stays null.
std::int32_t ReserveBlock(PcmDestination& destination, SoundBufferDesc& desc, SoundEnd& end,
                          std::unique_ptr<char[]>& block);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using SoundFile = std::unique_ptr<std::FILE, FileCloser>;

// The first bytes of a file that every decoder's `takes` is given at most: an
// Ogg page's header with a full segment table and the start of its first
// packet.
inline constexpr std::size_t kSoundHeadBytes = 27 + 255 + 5;

// One format the plug-in decodes: one row of the decoder table
// (media/sound/sound_decode.cpp).
struct SoundDecoder {
    const char* name;  // as the log names it
    // Whether a file with these first bytes is this decoder's to try.
    bool (*takes)(const unsigned char* head, std::size_t bytes);
    // The file at its start, decoded into `destination`. It may take `file`;
    // with notFormat it leaves it open for the next decoder. An HRESULT: ok,
    // fail, outOfMemory or the destination's.
    std::int32_t (*decode)(SoundFile& file, const unsigned char* head, std::size_t bytes, SoundBufferDesc& desc,
                           PcmDestination& destination, SoundEnd& end);
};

// A file decoded into memory of its own before anyone asked for it.
struct DecodedPcm {
    PcmFormat format;
    const SoundDecoder* decoder = nullptr;  // the one that made it
    std::uint32_t size = 0;                 // the block: the buffer size the format gives
    std::uint32_t bytes = 0;                // decoded into it, never 0
    std::unique_ptr<char[]> block;
};

// Asked once the PCM's size is known, before its block is taken.
class PcmAdmission {
public:
    // False: the decode is given up.
    virtual bool Admit(std::uint32_t bytes) = 0;

protected:
    ~PcmAdmission() = default;
};
