// FLAC keysounds, native or in Ogg, to the host's 16-bit PCM through libFLAC.
// No Windows header here: the buffer is reached through SoundBufferTarget, so
// the decode also builds natively (sanitizers, fuzzing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "host/sound_buffer_desc.h"
#include "media/sound/ogg_decode.h"

// Where a FLAC decode ended, beside its HRESULT, for the log.
enum class FlacStop : std::uint8_t {
    decoded,         // the whole stream
    cutShort,        // decoded up to damage, or the stream held fewer frames than its header says
    cannotOpen,      // the file does not open
    notFlac,         // neither "fLaC" nor an Ogg FLAC stream at its start
    badHeaders,      // FLAC, but its headers are damaged or cut short
    tooLong,         // its PCM would not fit in a sound buffer's 32-bit size
    bufferRefused,   // the target's Create failed
    noMemory,        // no memory for the decoder or the PCM
    nothingDecoded,  // not one frame
    writeRefused,    // the target's Write failed
    failed,          // anything else
};

// Whether a decode that ended at `stop` found a FLAC stream with sound headers.
bool OpenedFlac(FlacStop stop);

// How a file's first bytes say it holds FLAC.
enum class FlacContainer : std::uint8_t { none, native, ogg };
// The bytes SniffFlac needs to see, at most: an Ogg page's header with a full
// segment table, and the start of its first packet.
inline constexpr std::size_t kFlacSniffBytes = 27 + 255 + 5;
FlacContainer SniffFlac(const unsigned char* head, std::size_t bytes);
// The same from a stream's first bytes; the stream is back at its start after.
FlacContainer SniffFlacFile(std::FILE* file);

// One sample of `bits` bits (4 to 32) as 16 bits: narrower samples are
// widened, wider ones rounded to nearest with ties away from zero, then
// clipped. No dither: two decodes give the same bytes.
std::int16_t FlacSampleTo16(std::int32_t sample, unsigned bits);

// The stream's format as its STREAMINFO gives it; frames 0: not known.
struct FlacFormat {
    unsigned channels = 0;
    unsigned rate = 0;
    unsigned bits = 0;
    std::uint64_t frames = 0;
};

struct FlacReport {
    FlacStop stop = FlacStop::failed;
    FlacFormat format;
};

// Takes `file`, opened at its start (null: it did not open), and when
// `container` (SniffFlacFile's answer) says FLAC, decodes the stream into one
// block of the buffer's size and writes it into a new buffer of `target`, as
// DecodeOggSound does for Ogg Vorbis. `desc` is filled once the headers have
// read. An HRESULT: ok, fail, outOfMemory or the target's own failure; where
// it ended goes to *report when given.
std::int32_t DecodeFlacSound(std::FILE* file, FlacContainer container, SoundBufferDesc& desc, SoundBufferTarget& target,
                             FlacReport* report = nullptr);

// The same decode into `out` instead of a buffer, for decode-ahead: the same
// calls with the same sizes, so the same PCM. False when it gives nothing to
// hand on (not FLAC, a length not given in its headers, not admitted, no
// memory, nothing decoded): the file is then DecodeFlacSound's to answer for.
bool DecodeFlacToMemory(std::FILE* file, FlacContainer container, DecodedPcm& out, PcmAdmission& admission);

// DecodeFlacSound's answer from PCM decoded ahead: `desc` filled from its
// format, a buffer of `target` made and the PCM written; should the buffer as
// made ask for another size than the block's, the file is decoded once more
// at `path` into it.
std::int32_t WriteDecodedFlac(const DecodedPcm& pcm, const char* path, SoundBufferDesc& desc, SoundBufferTarget& target,
                              FlacReport* report = nullptr);
