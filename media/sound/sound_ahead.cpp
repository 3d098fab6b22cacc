#include "media/sound/sound_ahead.h"

#include <new>

#include "media/sound/decode_arena.h"
#include "media/sound/sound_decode.h"

namespace {

class PoolPcmAdmission final : public PcmAdmission {
public:
    explicit PoolPcmAdmission(DecodeAhead::Admission& admission) : admission_(admission) {}
    bool Admit(std::uint32_t bytes) override { return admission_.Admit(bytes); }

private:
    DecodeAhead::Admission& admission_;
};

class SoundKind final : public DecodeAhead::Kind {
public:
    std::unique_ptr<DecodeAhead::Decoded> Decode(const char* path, DecodeAhead::Admission& admission) const override {
        std::unique_ptr<PcmAhead> out(new (std::nothrow) PcmAhead);
        if (out == nullptr) return nullptr;
        // The decoder's open through its end inside this thread's own arena.
        const DecodeArena arena;
        if (!arena.Ready()) return nullptr;
        PoolPcmAdmission pcmAdmission(admission);
        if (!DecodeSoundToMemory(path, out->pcm, pcmAdmission)) return nullptr;
        return out;
    }
    // Without an arena per thread only the host's thread may decode.
    bool OnWorkers() const override { return DecodeArena::PerThread(); }
};

SoundKind gSounds;

}  // namespace

DecodeAhead::Kind& SoundsAhead() { return gSounds; }
