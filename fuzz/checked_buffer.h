// The sound buffer of the sound targets: it checks what a decode hands it, as
// the host's DirectSound object would take it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/run_input.h"
#include "media/sound/ogg_decode.h"

inline void Require(bool condition) {
    if (!condition) std::abort();
}

// DirectSound's own bounds (DSBSIZE_MIN); above the upper one this buffer
// refuses as DirectSound refuses a size it cannot hold, to keep runs small.
inline constexpr std::uint32_t kMinBufferBytes = 4;
inline constexpr std::uint32_t kMaxBufferBytes = 64u << 20;
inline constexpr std::int32_t kInvalidParam = static_cast<std::int32_t>(0x80070057);  // DSERR_INVALIDPARAM

class CheckedBuffer final : public SoundBufferTarget {
public:
    std::int32_t Create(SoundBufferDesc& desc) override {
        Require(!created);
        created = true;
        Require(desc.size == 40 && desc.flags == kSoundBufferFlags && desc.reserved == 0);
        Require(desc.formatTag == 1 && desc.bitsPerSample == 16 && desc.last == 0);
        Require(desc.blockAlign == static_cast<std::uint16_t>(desc.channels * 2));
        Require(desc.avgBytesPerSec == static_cast<std::uint32_t>(desc.blockAlign) * desc.samplesPerSec);
        if (desc.bufferBytes < kMinBufferBytes || desc.bufferBytes > kMaxBufferBytes) return kInvalidParam;
        const HostAllocations host;
        storage.resize(desc.bufferBytes);
        return DecodeResult::ok;
    }

    // Every byte of the write must lie inside the buffer made and inside the
    // block the decode filled (AddressSanitizer checks the copy's source).
    std::int32_t Write(const char* pcm, std::uint32_t bytes) override {
        Require(created && !written);
        written = true;
        Require(pcm != nullptr && bytes != 0 && bytes <= storage.size());
        std::memcpy(storage.data(), pcm, bytes);
        writtenBytes = bytes;
        return DecodeResult::ok;
    }

    bool created = false;
    bool written = false;
    std::uint32_t writtenBytes = 0;
    std::vector<char> storage;
};

// The host's record as it arrives, with a pattern where the decode must not write.
inline SoundBufferDesc HostDesc() {
    SoundBufferDesc desc;
    std::memset(&desc, 0xCD, sizeof desc);
    return desc;
}

// The result and the record as a sound decode must leave them.
inline void RequireSoundAnswer(std::int32_t result, const SoundBufferDesc& desc, const CheckedBuffer& buffer) {
    // The host's bytes at offsets 32..35 are never written.
    for (std::uint8_t byte : desc.extraFormat) Require(byte == 0xCD);
    if (result == DecodeResult::ok) {
        Require(buffer.written);
    } else {
        Require(result == DecodeResult::fail || result == DecodeResult::outOfMemory || result == kInvalidParam);
    }
}
