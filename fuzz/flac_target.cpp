// Any bytes as a chart's FLAC keysound, through the plug-in's own decode into
// a buffer that checks what the decode hands it, and through the decode that
// decode-ahead's workers make, which must hand on the same PCM.
#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz/checked_sound.h"
#include "fuzz/run_input.h"
#include "media/sound/flac_decode.h"

namespace {

int liveDecoders = 0;

class AdmitAll final : public PcmAdmission {
public:
    bool Admit(std::uint32_t bytes) override { return bytes <= kMaxBufferBytes; }
};

}  // namespace

// The decode's calls of FLAC__stream_decoder_new and _delete come here
// (linked with --wrap): every decoder made must be deleted.
extern "C" FLAC__StreamDecoder* __real_FLAC__stream_decoder_new();
extern "C" void __real_FLAC__stream_decoder_delete(FLAC__StreamDecoder* decoder);

extern "C" FLAC__StreamDecoder* __wrap_FLAC__stream_decoder_new() {
    FLAC__StreamDecoder* decoder = __real_FLAC__stream_decoder_new();
    if (decoder != nullptr) ++liveDecoders;
    return decoder;
}

extern "C" void __wrap_FLAC__stream_decoder_delete(FLAC__StreamDecoder* decoder) {
    if (decoder != nullptr) --liveDecoders;
    __real_FLAC__stream_decoder_delete(decoder);
}

// The stream at `path`, opened and sniffed as the hook does; null when it is
// no FLAC (the Ogg Vorbis target's then).
std::FILE* OpenFlac(const char* path, FlacContainer& container) {
    std::FILE* file = std::fopen(path, "rb");
    Require(file != nullptr);
    container = SniffFlacFile(file);
    if (container != FlacContainer::none) return file;
    std::fclose(file);
    return nullptr;
}

void DecodeFile(const char* path) {
    FlacContainer container = FlacContainer::none;
    std::FILE* file = OpenFlac(path, container);
    if (file == nullptr) return;
    SoundBufferDesc desc = HostDesc();
    CheckedBuffer buffer;
    FlacReport report;
    const std::int32_t result = DecodeFlacSound(file, container, desc, buffer, &report);
    Require(liveDecoders == 0);
    RequireSoundAnswer(result, desc, buffer);
    Require((result == DecodeResult::ok) == (report.stop == FlacStop::decoded || report.stop == FlacStop::cutShort));
    if (result == DecodeResult::ok) Require(buffer.writtenBytes % (desc.channels * 2u) == 0);

    DecodedPcm pcm;
    AdmitAll admission;
    file = OpenFlac(path, container);
    Require(file != nullptr);
    const bool ahead = DecodeFlacToMemory(file, container, pcm, admission);
    Require(liveDecoders == 0);
    if (!ahead) return;
    Require(pcm.bytes != 0 && pcm.bytes <= pcm.size && pcm.flacBits != 0);
    // The answer made from it, as the hook makes it on the host's thread.
    SoundBufferDesc aheadDesc = HostDesc();
    CheckedBuffer aheadBuffer;
    const std::int32_t aheadResult = WriteDecodedFlac(pcm, path, aheadDesc, aheadBuffer);
    Require(liveDecoders == 0);
    RequireSoundAnswer(aheadResult, aheadDesc, aheadBuffer);
#ifndef TERVANIX_FUZZ_ALLOCATION_FAILURE
    // With every allocation granted both decodes read the same frames.
    Require(result == aheadResult && std::memcmp(&desc, &aheadDesc, sizeof desc) == 0);
    if (result == DecodeResult::ok) {
        Require(buffer.writtenBytes == aheadBuffer.writtenBytes);
        Require(std::memcmp(buffer.storage.data(), aheadBuffer.storage.data(), buffer.writtenBytes) == 0);
    }
#endif
}
