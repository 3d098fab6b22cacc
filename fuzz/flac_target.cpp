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
#include "media/sound/sound_decode.h"

namespace {

int liveDecoders = 0;

class AdmitAll final : public PcmAdmission {
public:
    bool Admit(std::uint32_t bytes) override { return bytes <= kMaxBufferBytes; }
};

// Whether the file's first bytes are FLAC's, as the decoder table sees them
// (the Ogg Vorbis target's file otherwise).
bool IsFlac(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    Require(file != nullptr);
    unsigned char head[kSoundHeadBytes];
    const std::size_t bytes = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return SniffFlac(head, bytes) != FlacContainer::none;
}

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

void DecodeFile(const char* path) {
    if (!IsFlac(path)) return;
    SoundBufferDesc desc = HostDesc();
    CheckedBuffer buffer;
    SoundEnd end;
    const std::int32_t result = DecodeSound(path, desc, buffer, end);
    Require(liveDecoders == 0);
    Require(end.decoder == &kFlacDecoder);
    RequireSoundAnswer(result, desc, buffer);
    Require((result == DecodeResult::ok) == (end.stop == SoundStop::decoded || end.stop == SoundStop::cutShort));
    if (result == DecodeResult::ok) Require(buffer.writtenBytes % (desc.channels * 2u) == 0);

    DecodedPcm pcm;
    AdmitAll admission;
    const bool ahead = DecodeSoundToMemory(path, pcm, admission);
    Require(liveDecoders == 0);
    if (!ahead) return;
    Require(pcm.bytes != 0 && pcm.bytes <= pcm.size && pcm.decoder == &kFlacDecoder);
    // The answer made from it, as the hook makes it on the host's thread.
    SoundBufferDesc aheadDesc = HostDesc();
    CheckedBuffer aheadBuffer;
    SoundEnd aheadEnd;
    const std::int32_t aheadResult = WriteDecodedPcm(pcm, path, aheadDesc, aheadBuffer, aheadEnd);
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
