// Any bytes as a chart's WAV keysound, through the plug-in's own decode into
// a buffer that checks what the decode hands it, inside the decode's arena as
// in the hook (a WAV the host keeps goes on to the Ogg Vorbis decoder, as
// there); and through the decode that decode-ahead's workers make, which must
// hand on the same PCM, also when the buffer as made asks for one frame more
// and the host's thread decodes the file once more into it.
#include <cstdint>
#include <cstring>

#include "fuzz/checked_sound.h"
#include "fuzz/run_input.h"
#include "media/sound/decode_arena.h"
#include "media/sound/ogg_decode.h"
#include "media/sound/sound_decode.h"
#include "media/sound/wav_decode.h"

namespace {

// The fmt chunk's refusals, which come before the host's record is filled.
bool RefusedForFmt(SoundStop stop) {
    switch (stop) {
    case SoundStop::fmtAfterData:
    case SoundStop::fmtTooShort:
    case SoundStop::fmtMissing:
    case SoundStop::noChannels:
    case SoundStop::noRate:
    case SoundStop::badBlockAlign:
    case SoundStop::badSamplesPerBlock:
    case SoundStop::badPredictor:
    case SoundStop::badSubformat:
        return true;
    default:
        return false;
    }
}

struct HostAnswer {
    std::int32_t result = DecodeResult::outOfMemory;
    SoundBufferDesc desc = HostDesc();
    SoundEnd end;
};

HostAnswer HostDecode(const char* path, CheckedBuffer& buffer) {
    HostAnswer answer;
    answer.result = DecodeOnHost(path, answer.desc, buffer, answer.end);
    return answer;
}

}  // namespace

void DecodeFile(const char* path) {
    if (!TakenFirstBy(path, kWavDecoder)) return;
    CheckedBuffer buffer;
    const HostAnswer host = HostDecode(path, buffer);
    CheckDecodeEnd(host.result, host.desc, buffer);
    const bool wav = host.end.decoder == &kWavDecoder;
    Require(wav || host.end.decoder == &kOggVorbisDecoder || host.result == DecodeResult::outOfMemory);
    const bool ok = host.result == DecodeResult::ok;
    Require(ok == (host.end.stop == SoundStop::decoded || host.end.stop == SoundStop::cutShort));
    if (ok) Require(buffer.writtenBytes % (host.desc.channels * 2u) == 0);
    // A WAV the plug-in leaves to the host's loader, or refuses for its fmt
    // chunk, keeps the host's record as it came.
    if (host.end.stop == SoundStop::notFormat || RefusedForFmt(host.end.stop)) {
        const SoundBufferDesc untouched = HostDesc();
        Require(std::memcmp(&host.desc, &untouched, sizeof untouched) == 0);
    }

    DecodedPcm pcm;
    bool ahead = false;
    {
        const DecodeArena arena;
        if (!arena.Ready()) return;
        BufferBoundAdmission admission;
        ahead = DecodeSoundToMemory(path, pcm, admission);
    }
    RequireOggDecodersCleared();
    if (!ahead) {
        Require(pcm.block == nullptr);
        return;
    }
    // Decode-ahead takes only what the WAV decoder decodes itself.
    Require(pcm.decoder == &kWavDecoder && pcm.bytes != 0 && pcm.bytes <= pcm.size);
    // The answer made from it, as the hook makes it on the host's thread: for
    // an odd frame count the buffer asks for one frame more, which sends the
    // host's thread back to the file.
    const std::uint32_t extraFrames = static_cast<std::uint32_t>(pcm.format.frames & 1);
    SoundBufferDesc desc = HostDesc();
    CheckedBuffer aheadBuffer(extraFrames);
    const std::int32_t result = WriteAheadOnHost(pcm, path, desc, aheadBuffer);
    CheckDecodeEnd(result, desc, aheadBuffer);
    if (kAllocationsFail) return;
    if (extraFrames == 0) {
        RequireSameAnswer(host.result, host.desc, buffer, result, desc, aheadBuffer);
    } else {
        CheckedBuffer again(extraFrames);
        const HostAnswer hostAgain = HostDecode(path, again);
        RequireSameAnswer(hostAgain.result, hostAgain.desc, again, result, desc, aheadBuffer);
    }
}
