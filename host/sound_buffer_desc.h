// The record through which the host describes a sound buffer to its
// DirectSound object.
#pragma once

#include <cstddef>
#include <cstdint>

// The host's buffer description (DirectX for Visual Basic form, the wave
// format embedded): 40 bytes, owned by the host, passed by address.
struct SoundBufferDesc {
    std::uint32_t size;
    std::uint32_t flags;
    std::uint32_t bufferBytes;
    std::uint32_t reserved;
    std::uint16_t formatTag;
    std::uint16_t channels;
    std::uint32_t samplesPerSec;
    std::uint32_t avgBytesPerSec;
    std::uint16_t blockAlign;
    std::uint16_t bitsPerSample;
    std::uint8_t extraFormat[4];  // the host's, never written
    std::uint32_t last;
};
static_assert(sizeof(SoundBufferDesc) == 40);
static_assert(offsetof(SoundBufferDesc, formatTag) == 16);
static_assert(offsetof(SoundBufferDesc, blockAlign) == 28);
static_assert(offsetof(SoundBufferDesc, extraFormat) == 32);
static_assert(offsetof(SoundBufferDesc, last) == 36);

// DSBCAPS_STATIC | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS
inline constexpr std::uint32_t kSoundBufferFlags = 0x80A2;
