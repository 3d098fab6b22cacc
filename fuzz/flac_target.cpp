// Any bytes as a chart's FLAC keysound, through the plug-in's own decode into
// a buffer that checks what the decode hands it, and through the decode that
// decode-ahead's workers make, which must hand on the same PCM.
#include <FLAC/stream_decoder.h>

#include <cstdint>

#include "fuzz/checked_sound.h"
#include "fuzz/run_input.h"
#include "media/sound/flac_decode.h"
#include "media/sound/sound_decode.h"

namespace {

int liveDecoders = 0;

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
    if (!TakenFirstBy(path, kFlacDecoder)) return;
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
    BufferBoundAdmission admission;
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
    // With every allocation granted both decodes read the same frames.
    if (!kAllocationsFail) RequireSameAnswer(result, desc, buffer, aheadResult, aheadDesc, aheadBuffer);
}
