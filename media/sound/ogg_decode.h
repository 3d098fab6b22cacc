// Ogg Vorbis to 16-bit PCM in the host's sound buffer description. No Windows
// header here: the buffer is reached through SoundBufferTarget, so the decode
// also builds natively (sanitizers, fuzzing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include <vorbis/vorbisfile.h>

#include "host/sound_buffer_desc.h"

// The results of the decode are HRESULTs, spelt out here for the native build.
namespace DecodeResult {
inline constexpr std::int32_t ok = 0;
inline constexpr std::int32_t fail = static_cast<std::int32_t>(0x80004005);         // E_FAIL
inline constexpr std::int32_t outOfMemory = static_cast<std::int32_t>(0x8007000E);  // E_OUTOFMEMORY
}  // namespace DecodeResult

// Where a decode ended, beside its HRESULT, for the log: why a found file went
// to the host's loader, or that the stream held less than its length said.
enum class OggStop : std::uint8_t {
    decoded,          // the whole stream
    cutShort,         // decoded, but fewer bytes than the stream's length gives
    cannotOpen,       // the file does not open
    notOggVorbis,     // no readable Ogg Vorbis stream at its start (a stream cut short in its headers too)
    badHeaders,       // Ogg Vorbis, but its headers do not read
    bufferRefused,    // the target's Create failed
    noMemory,         // no block for the PCM
    noDecoderMemory,  // no arena for the libraries' allocations
    nothingDecoded,   // not one byte of PCM
    writeRefused,     // the target's Write failed
    failed,           // anything else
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

// The stream's format as the first link gives it, with the frame count of all
// links: what the host's description is filled from.
struct OggFormat {
    int channels = 0;
    long rate = 0;
    std::int64_t frames = 0;
};

// Where one decode's PCM goes: the host's buffer, or memory of the decode's
// own. The decode is the same either way, so is its PCM.
class PcmDestination {
public:
    // Once `desc` is filled from `format`: room for the PCM. The block the
    // stream is decoded into then has desc.bufferBytes as this leaves them.
    // An HRESULT; a failure's place goes to `stop`.
    virtual std::int32_t Reserve(const OggFormat& format, SoundBufferDesc& desc, OggStop& stop) = 0;
    // The block of `size` bytes with `bytes` of PCM decoded into it (maybe 0).
    virtual std::int32_t Fill(std::unique_ptr<char[]> block, std::uint32_t bytes, std::uint32_t size,
                              OggStop& stop) = 0;

protected:
    ~PcmDestination() = default;
};

// The one decode, from an opened stream to its PCM in `destination`: `desc`
// filled from the stream, room reserved, one block of the reserved size
// decoded, handed on. An HRESULT: ok, fail, outOfMemory or the destination's.
std::int32_t DecodeOpenedOgg(OggFile& ogg, SoundBufferDesc& desc, PcmDestination& destination, OggStop& stop);

// Opens `path` ("rb"), decodes the whole stream into one block of the buffer's
// size and writes it into a new buffer of `target`. `desc` is filled once the
// stream is known to be Ogg Vorbis. An HRESULT: ok, fail, outOfMemory or the
// target's own failure; where it ended goes to *stop when given.
std::int32_t DecodeOggSound(const char* path, SoundBufferDesc& desc, SoundBufferTarget& target,
                            OggStop* stop = nullptr);
// The same on a stream opened at its start, which the decode takes (null:
// the file did not open).
std::int32_t DecodeOggSound(std::FILE* file, SoundBufferDesc& desc, SoundBufferTarget& target, OggStop* stop = nullptr);

// Whether a decode that ended at `stop` found an Ogg Vorbis stream (it got
// past ov_open).
bool OpenedOggVorbis(OggStop stop);

// A stream decoded into memory of its own before anyone asked for it, with
// the format the host's description is filled from.
struct DecodedPcm {
    OggFormat format;
    std::uint32_t size = 0;   // the block: the buffer size the format gives
    std::uint32_t bytes = 0;  // decoded into it, never 0
    unsigned flacBits = 0;    // a FLAC stream's bits per sample; 0: Ogg Vorbis
    std::unique_ptr<char[]> block;
};

// Asked once the stream's size is known, before its block is taken.
class PcmAdmission {
public:
    // False: the decode is given up.
    virtual bool Admit(std::uint32_t bytes) = 0;

protected:
    ~PcmAdmission() = default;
};

// DecodeOggSound's decode (DecodeOpenedOgg), into `out` instead of a buffer. False when it gives nothing to
// hand on (not Ogg Vorbis, not admitted, no memory, nothing decoded): the
// file is then DecodeOggSound's to answer for.
bool DecodeOggToMemory(const char* path, DecodedPcm& out, PcmAdmission& admission);
bool DecodeOggToMemory(std::FILE* file, DecodedPcm& out, PcmAdmission& admission);

// DecodeOggSound's answer from PCM decoded ahead: `desc` filled from its
// format, a buffer of `target` made and the PCM written. Should the buffer as
// made ask for another size than the block's, the file at `path` is decoded
// once more into it, as DecodeOggSound does after making its buffer.
std::int32_t WriteDecodedSound(const DecodedPcm& pcm, const char* path, SoundBufferDesc& desc,
                               SoundBufferTarget& target, OggStop* stop = nullptr);
