// What the sound targets hand a decode and look at afterwards: the host's
// record, a sound buffer that checks the description it is made from and the
// write it is given, and (the Ogg targets, with ogg_decoders.cpp) the count
// of vorbisfile decoders still open.
#pragma once

#include <cstdint>
#include <vector>

#include "media/sound/sound_decoder.h"

void Require(bool condition);

// DirectSound's own bounds (DSBSIZE_MIN); above the upper one the buffer
// refuses as DirectSound refuses a size it cannot hold, to keep runs small.
inline constexpr std::uint32_t kMinBufferBytes = 4;
inline constexpr std::uint32_t kMaxBufferBytes = 64u << 20;
inline constexpr std::int32_t kInvalidParam = static_cast<std::int32_t>(0x80070057);  // DSERR_INVALIDPARAM

class CheckedBuffer final : public SoundBufferTarget {
public:
    // `extraFrames`: the buffer as made asks for that many frames more than
    // the description gave, as a host's buffer may.
    explicit CheckedBuffer(std::uint32_t extraFrames = 0) : extraFrames_(extraFrames) {}

    std::int32_t Create(SoundBufferDesc& desc) override;
    // Every byte of the write must lie inside the buffer made and inside the
    // block the decode filled (AddressSanitizer checks the copy's source).
    std::int32_t Write(const char* pcm, std::uint32_t bytes) override;

    bool created = false;
    bool written = false;
    std::uint32_t writtenBytes = 0;
    std::vector<char> storage;

private:
    std::uint32_t extraFrames_;
};

// The host's record as it arrives, with a pattern where the decode must not write.
SoundBufferDesc HostDesc();

// Whether the decoder table gives the file at `path` to `decoder` first.
bool TakenFirstBy(const char* path, const SoundDecoder& decoder);

// Decode-ahead's pool, bounded at the buffer's size: the host's thread
// answers for the rest.
class BufferBoundAdmission final : public PcmAdmission {
public:
    bool Admit(std::uint32_t bytes) override { return bytes <= kMaxBufferBytes; }
};

// The hook's answer on the host's thread, inside the decode's arena as there:
// the file decoded (DecodeSound), or its PCM decoded ahead written
// (WriteDecodedPcm). outOfMemory when the arena has no first chunk.
std::int32_t DecodeOnHost(const char* path, SoundBufferDesc& desc, CheckedBuffer& buffer, SoundEnd& end);
std::int32_t WriteAheadOnHost(const DecodedPcm& pcm, const char* path, SoundBufferDesc& desc, CheckedBuffer& buffer);

// Two answers to one file are the same: result, description, bytes written
// and every byte of PCM.
void RequireSameAnswer(std::int32_t result, const SoundBufferDesc& desc, const CheckedBuffer& buffer,
                       std::int32_t otherResult, const SoundBufferDesc& otherDesc, const CheckedBuffer& other);

// `result` is one the sound hook knows, and a success wrote the buffer;
// `desc`'s host bytes (offsets 32..35, from HostDesc) are untouched.
void RequireSoundAnswer(std::int32_t result, const SoundBufferDesc& desc, const CheckedBuffer& buffer);

// The Ogg targets: the same, and every vorbisfile decoder opened was cleared.
void CheckDecodeEnd(std::int32_t result, const SoundBufferDesc& desc, const CheckedBuffer& buffer);
// Every vorbisfile decoder opened was cleared.
void RequireOggDecodersCleared();
