/*
 * Gives the sound targets a host's side of a decode and aborts the run on a broken rule. A caller
 * fills a record with HostDesc, passes it with a CheckedBuffer to DecodeOnHost or
 * WriteAheadOnHost, then checks result, record and buffer together. A buffer serves one decode,
 * since Create and Write each accept a single call.
 */
#include "fuzz/checked_sound.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/run_input.h"
#include "media/sound/decode_arena.h"
#include "media/sound/sound_decode.h"

void Require(bool condition) {
    if (!condition) std::abort();
}

std::int32_t CheckedBuffer::Create(SoundBufferDesc& desc) {
    Require(!created);
    // Set before the size check, so a second Create aborts even after a refusal.
    created = true;
    Require(desc.size == 40 && desc.flags == kSoundBufferFlags && desc.reserved == 0);
    Require(desc.formatTag == 1 && desc.bitsPerSample == 16 && desc.last == 0);
    Require(desc.blockAlign == static_cast<std::uint16_t>(desc.channels * 2));
    Require(desc.avgBytesPerSec == static_cast<std::uint32_t>(desc.blockAlign) * desc.samplesPerSec);
    if (desc.bufferBytes < kMinBufferBytes || desc.bufferBytes > kMaxBufferBytes) return kInvalidParam;
    // The caller's record grows too: with blockAlign 4 and one extra frame, 400 bytes become 404.
    // The upper bound was checked before this.
    desc.bufferBytes += extraFrames_ * desc.blockAlign;
    const HostAllocations host;
    storage.resize(desc.bufferBytes);
    return DecodeResult::ok;
}

std::int32_t CheckedBuffer::Write(const char* pcm, std::uint32_t bytes) {
    Require(created && !written);
    written = true;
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

bool TakenFirstBy(const char* path, const SoundDecoder& decoder) {
    std::FILE* file = std::fopen(path, "rb");
    Require(file != nullptr);
    unsigned char head[kSoundHeadBytes];
    // A file shorter than the head is no error; the decoder gets the count really read.
    const std::size_t bytes = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return decoder.takes(head, bytes);
}

std::int32_t DecodeOnHost(const char* path, SoundBufferDesc& desc, CheckedBuffer& buffer, SoundEnd& end) {
    // Lives until the decode has returned. If it is not ready, record and buffer stay untouched.
    const DecodeArena arena;
    return arena.Ready() ? DecodeSound(path, desc, buffer, end) : DecodeResult::outOfMemory;
}

std::int32_t WriteAheadOnHost(const DecodedPcm& pcm, const char* path, SoundBufferDesc& desc, CheckedBuffer& buffer) {
    const DecodeArena arena;
    SoundEnd end;
    return arena.Ready() ? WriteDecodedPcm(pcm, path, desc, buffer, end) : DecodeResult::outOfMemory;
}

void RequireSameAnswer(std::int32_t result, const SoundBufferDesc& desc, const CheckedBuffer& buffer,
                       std::int32_t otherResult, const SoundBufferDesc& otherDesc, const CheckedBuffer& other) {
    // Compares the record's pattern bytes as well, so both records must start from HostDesc.
    Require(result == otherResult && std::memcmp(&desc, &otherDesc, sizeof desc) == 0);
    Require(buffer.writtenBytes == other.writtenBytes);
    if (buffer.writtenBytes != 0) {
        Require(std::memcmp(buffer.storage.data(), other.storage.data(), buffer.writtenBytes) == 0);
    }
}

void RequireSoundAnswer(std::int32_t result, const SoundBufferDesc& desc, const CheckedBuffer& buffer) {
    for (std::uint8_t byte : desc.extraFormat) Require(byte == 0xCD);
    if (result == DecodeResult::ok) {
        // Only success demands a write; a failure may come before or after one.
        Require(buffer.written);
    } else {
        Require(result == DecodeResult::fail || result == DecodeResult::outOfMemory || result == kInvalidParam);
    }
}
