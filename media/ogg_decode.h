// Ogg Vorbis to 16-bit PCM in the host's sound buffer description. No Windows
// header here: the buffer is reached through SoundBufferTarget, so the decode
// also builds natively (sanitizers, fuzzing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <vorbis/vorbisfile.h>

#include "media/sound_buffer_desc.h"

// The results of the decode are HRESULTs, spelt out here for the native build.
namespace DecodeResult {
inline constexpr std::int32_t ok = 0;
inline constexpr std::int32_t fail = static_cast<std::int32_t>(0x80004005);         // E_FAIL
inline constexpr std::int32_t outOfMemory = static_cast<std::int32_t>(0x8007000E);  // E_OUTOFMEMORY
}  // namespace DecodeResult

// Where a decode ended, beside its HRESULT, for the log: why a found file went
// to the host's loader, or that the stream held less than its length said.
enum class OggStop : std::uint8_t {
    decoded,         // the whole stream
    cutShort,        // decoded, but fewer bytes than the stream's length gives
    cannotOpen,      // the file does not open
    notOggVorbis,    // no readable Ogg Vorbis stream at its start (a stream cut short in its headers too)
    badHeaders,      // Ogg Vorbis, but its headers do not read
    bufferRefused,   // the target's Create failed
    noMemory,        // no block for the PCM
    nothingDecoded,  // not one byte of PCM
    writeRefused,    // the target's Write failed
    failed,          // anything else
};

// One vorbisfile decoder; once opened it owns the C file stream.
class OggFile {
public:
    OggFile() = default;
    ~OggFile() { Close(); }
    OggFile(const OggFile&) = delete;
    OggFile& operator=(const OggFile&) = delete;

    // True: the stream is Ogg Vorbis and now belongs to the decoder. False:
    // the stream has been closed.
    bool Open(std::FILE* file);
    void Close();
    // ov_open's result at the last Open: 0, or its negative code.
    int OpenResult() const { return openResult_; }

    // The first link's format; null when the decoder is not open.
    const vorbis_info* Info();
    // The frame count of all links.
    std::int64_t PcmTotal();
    // ReadPcm below on this decoder; nothing when it is not open.
    int ReadPcm(char* dst, int capacity);

private:
    bool opened_ = false;
    int openResult_ = 0;
    OggVorbis_File vf_{};
};

// Up to `capacity` bytes of interleaved signed 16-bit little-endian PCM into
// `dst`; the number of bytes written. Stops at the end of the stream and at the
// first error of the decoder.
int ReadPcm(OggVorbis_File& decoder, char* dst, int capacity);

// Every field but offsets 32..35, from the first link's format and the frame
// count of all links (its low 32 bits, in 32-bit arithmetic as the host's).
void FillSoundBufferDesc(SoundBufferDesc& desc, int channels, long rate, std::int64_t frames);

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

// Opens `path` ("rb"), decodes the whole stream into one block of the buffer's
// size and writes it into a new buffer of `target`. `desc` is filled once the
// stream is known to be Ogg Vorbis. An HRESULT: ok, fail, outOfMemory or the
// target's own failure; where it ended goes to *stop when given.
std::int32_t DecodeOggSound(const char* path, SoundBufferDesc& desc, SoundBufferTarget& target,
                            OggStop* stop = nullptr);
