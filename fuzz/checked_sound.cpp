#include "fuzz/checked_sound.h"

#include <cstdlib>
#include <cstring>

#include "fuzz/run_input.h"

namespace {

int openDecoders = 0;

}  // namespace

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

void CheckDecodeEnd(std::int32_t result, const SoundBufferDesc& desc, const CheckedBuffer& buffer) {
    for (std::uint8_t byte : desc.extraFormat) Require(byte == 0xCD);
    Require(openDecoders == 0);
    if (result == DecodeResult::ok) {
        Require(buffer.written);
    } else {
        Require(result == DecodeResult::fail || result == DecodeResult::outOfMemory || result == kInvalidParam);
    }
}

// The decode's calls of ov_open and ov_clear come here (linked with --wrap):
// every decoder opened must be cleared, which also closes its file.
extern "C" int __real_ov_open(FILE* file, OggVorbis_File* vf, const char* initial, long initialBytes);
extern "C" int __real_ov_clear(OggVorbis_File* vf);

extern "C" int __wrap_ov_open(FILE* file, OggVorbis_File* vf, const char* initial, long initialBytes) {
    const int result = __real_ov_open(file, vf, initial, initialBytes);
    if (result >= 0) ++openDecoders;
    return result;
}

extern "C" int __wrap_ov_clear(OggVorbis_File* vf) {
    --openDecoders;
    return __real_ov_clear(vf);
}
