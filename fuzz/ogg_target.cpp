// Any bytes as a chart's sound file, through the plug-in's own decode into a
// buffer that checks what the decode hands it: what the sound hook does
// between finding the file and handing the host its buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/run_input.h"
#include "media/sound/ogg_decode.h"

namespace {

int openDecoders = 0;

// DirectSound's own bounds (DSBSIZE_MIN); above the upper one this buffer
// refuses as DirectSound refuses a size it cannot hold, to keep runs small.
constexpr std::uint32_t kMinBufferBytes = 4;
constexpr std::uint32_t kMaxBufferBytes = 64u << 20;
constexpr std::int32_t kInvalidParam = static_cast<std::int32_t>(0x80070057);  // DSERR_INVALIDPARAM

void Require(bool condition) {
    if (!condition) std::abort();
}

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
        return DecodeResult::ok;
    }

    bool created = false;
    bool written = false;
    std::vector<char> storage;
};

}  // namespace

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

void DecodeFile(const char* path) {
    SoundBufferDesc desc;
    std::memset(&desc, 0xCD, sizeof desc);
    CheckedBuffer buffer;
    const std::int32_t result = DecodeOggSound(path, desc, buffer);
    // The host's bytes at offsets 32..35 are never written.
    for (std::uint8_t byte : desc.extraFormat) Require(byte == 0xCD);
    Require(openDecoders == 0);
    if (result == DecodeResult::ok) {
        Require(buffer.written);
    } else {
        Require(result == DecodeResult::fail || result == DecodeResult::outOfMemory || result == kInvalidParam);
    }
}
