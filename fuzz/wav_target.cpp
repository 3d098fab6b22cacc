// Any bytes as a chart's WAV keysound, through the plug-in's own decode into
// a buffer that checks what the decode hands it, inside the decode's arena as
// in the hook (a WAV the host keeps goes on to the Ogg Vorbis decoder, as
// there); and through the decode that decode-ahead's workers make, which must
// hand on the same PCM, also when the buffer as made asks for one frame more
// and the host's thread decodes the file once more into it.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz/checked_sound.h"
#include "fuzz/run_input.h"
#include "media/sound/decode_arena.h"
#include "media/sound/ogg_decode.h"
#include "media/sound/sound_decode.h"
#include "media/sound/wav_decode.h"

namespace {

// With an allocation failing, either decode may stop early: the two are
// compared only when none fails.
#ifdef TERVANIX_FUZZ_ALLOCATION_FAILURE
constexpr bool kAllocationsFail = true;
#else
constexpr bool kAllocationsFail = false;
#endif

// The pool's bound, at the buffer's: the host's thread answers for the rest.
class AdmitAll final : public PcmAdmission {
public:
    bool Admit(std::uint32_t bytes) override { return bytes <= kMaxBufferBytes; }
};

// Whether the decoder table gives the file to the WAV decoder first.
bool IsWav(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    Require(file != nullptr);
    unsigned char head[kSoundHeadBytes];
    const std::size_t bytes = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return kWavDecoder.takes(head, bytes);
}

bool RefusedForFmt(SoundStop stop) {
    switch (stop) {
    case SoundStop::fmtAfterData:
    case SoundStop::fmtTooShort:
    case SoundStop::fmtMissing:
    case SoundStop::noChannels:
    case SoundStop::noRate:
    case SoundStop::badBlockAlign:
    case SoundStop::badSamplesPerBlock:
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

// What the hook does on the host's thread without decode-ahead.
HostAnswer DecodeOnHost(const char* path, CheckedBuffer& buffer) {
    HostAnswer answer;
    const DecodeArena arena;
    if (arena.Ready()) answer.result = DecodeSound(path, answer.desc, buffer, answer.end);
    return answer;
}

void RequireSameAnswer(const HostAnswer& host, const CheckedBuffer& hostBuffer, std::int32_t result,
                       const SoundBufferDesc& desc, const CheckedBuffer& buffer) {
    Require(host.result == result && std::memcmp(&host.desc, &desc, sizeof desc) == 0);
    Require(hostBuffer.writtenBytes == buffer.writtenBytes);
    if (buffer.writtenBytes != 0) {
        Require(std::memcmp(hostBuffer.storage.data(), buffer.storage.data(), buffer.writtenBytes) == 0);
    }
}

}  // namespace

void DecodeFile(const char* path) {
    if (!IsWav(path)) return;
    CheckedBuffer buffer;
    const HostAnswer host = DecodeOnHost(path, buffer);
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
        AdmitAll admission;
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
    std::int32_t result = DecodeResult::outOfMemory;
    {
        const DecodeArena arena;
        SoundEnd end;
        if (arena.Ready()) result = WriteDecodedPcm(pcm, path, desc, aheadBuffer, end);
    }
    CheckDecodeEnd(result, desc, aheadBuffer);
    if (kAllocationsFail) return;
    if (extraFrames == 0) {
        RequireSameAnswer(host, buffer, result, desc, aheadBuffer);
    } else {
        CheckedBuffer again(extraFrames);
        const HostAnswer hostAgain = DecodeOnHost(path, again);
        RequireSameAnswer(hostAgain, again, result, desc, aheadBuffer);
    }
}
