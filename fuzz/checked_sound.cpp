/*
 * Stands in for the sound device under a fuzzed decode and aborts the process at the first broken
 * rule. A decode given a HostDesc record may call Create once and then Write once;
 * RequireSoundAnswer afterwards checks the result against what the buffer saw.
 */
#include "fuzz/checked_sound.h"

#include <cstdlib>
#include <cstring>

#include "fuzz/run_input.h"

void Require(bool condition) {
    if (!condition) std::abort();
}

std::int32_t CheckedBuffer::Create(SoundBufferDesc& desc) {
    Require(!created);
    created = true;
    Require(desc.size == 40 && desc.flags == kSoundBufferFlags && desc.reserved == 0);
    Require(desc.formatTag == 1 && desc.bitsPerSample == 16 && desc.last == 0);
    Require(desc.blockAlign == static_cast<std::uint16_t>(desc.channels * 2));
    Require(desc.avgBytesPerSec == static_cast<std::uint32_t>(desc.blockAlign) * desc.samplesPerSec);
    if (desc.bufferBytes < kMinBufferBytes || desc.bufferBytes > kMaxBufferBytes) return kInvalidParam;
    // The larger size goes back through the caller's record, after the bounds check: one extra
    // frame at blockAlign 4 turns 400 bytes into 404.
    desc.bufferBytes += extraFrames_ * desc.blockAlign;
    const HostAllocations host;
    storage.resize(desc.bufferBytes);
    return DecodeResult::ok;
}

std::int32_t CheckedBuffer::Write(const char* pcm, std::uint32_t bytes) {
    Require(created && !written);
    written = true;
    // After a refused Create the storage is still empty, so any write fails here.
    Require(pcm != nullptr && bytes != 0 && bytes <= storage.size());
    std::memcpy(storage.data(), pcm, bytes);
    writtenBytes = bytes;
    return DecodeResult::ok;
}

SoundBufferDesc HostDesc() {
    SoundBufferDesc desc;
    std::memset(&desc, 0xCD, sizeof desc);
    return desc;
}

void RequireSoundAnswer(std::int32_t result, const SoundBufferDesc& desc, const CheckedBuffer& buffer) {
    for (std::uint8_t byte : desc.extraFormat) Require(byte == 0xCD);
    if (result == DecodeResult::ok) {
        Require(buffer.written);
    } else {
        Require(result == DecodeResult::fail || result == DecodeResult::outOfMemory || result == kInvalidParam);
    }
}
