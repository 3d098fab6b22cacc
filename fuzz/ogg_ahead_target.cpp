// Any bytes as a keysound decoded ahead: a worker's decode into a block of its
// own inside its own arena, then the host's thread making its buffer from
// that block inside another. An odd frame count has the buffer ask for one
// frame more, which sends the host's thread back to the file.
#include <cstring>

#include "fuzz/checked_sound.h"
#include "fuzz/run_input.h"
#include "media/sound/decode_arena.h"
#include "media/sound/sound_decode.h"

namespace {

SoundBufferDesc UnwrittenDesc() {
    SoundBufferDesc desc;
    std::memset(&desc, 0xCD, sizeof desc);
    return desc;
}

// What the host's thread would have made without the worker: the same
// description, bytes and PCM.
void CheckSameAsHostDecode(const char* path, std::int32_t result, const SoundBufferDesc& desc,
                           const CheckedBuffer& buffer, std::uint32_t extraFrames) {
    SoundBufferDesc hostDesc = UnwrittenDesc();
    CheckedBuffer host(extraFrames);
    SoundEnd end;
    const std::int32_t hostResult = DecodeOnHost(path, hostDesc, host, end);
    RequireSameAnswer(hostResult, hostDesc, host, result, desc, buffer);
}

}  // namespace

void DecodeFile(const char* path) {
    DecodedPcm pcm;
    bool decoded = false;
    {
        const DecodeArena arena;
        if (!arena.Ready()) return;
        BufferBoundAdmission admission;
        decoded = DecodeSoundToMemory(path, pcm, admission);
    }
    if (!decoded) {
        Require(pcm.block == nullptr);
        return;
    }
    Require(pcm.block != nullptr && pcm.bytes != 0 && pcm.bytes <= pcm.size);

    const std::uint32_t extraFrames = static_cast<std::uint32_t>(pcm.format.frames & 1);
    SoundBufferDesc desc = UnwrittenDesc();
    CheckedBuffer buffer(extraFrames);
    const std::int32_t result = WriteAheadOnHost(pcm, path, desc, buffer);
    CheckDecodeEnd(result, desc, buffer);
    // With an allocation failing, either decode may stop early: the two are
    // compared only when none fails.
    if (!kAllocationsFail) CheckSameAsHostDecode(path, result, desc, buffer, extraFrames);
}
