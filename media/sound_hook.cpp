#include "media/sound_hook.h"

#include <string>

#include "host/host_call.h"
#include "host/host_string.h"
#include "host/stubs.h"
#include "media/alternative_file.h"
#include "media/decode_arena.h"
#include "media/ogg_decode.h"

namespace HP = HostProfile;

namespace {

constexpr std::int32_t kLockEntireBuffer = 2;  // DSBLOCK_ENTIREBUFFER

// A buffer made through the host's DirectSound object, released unless handed
// to the host.
class HostSoundBuffer final : public SoundBufferTarget {
public:
    explicit HostSoundBuffer(void* directSound) : directSound_(directSound) {}
    ~HostSoundBuffer() {
        if (buffer_ != nullptr) CallSlot(buffer_, HP::Slot::soundBufferRelease);
    }
    HostSoundBuffer(const HostSoundBuffer&) = delete;
    HostSoundBuffer& operator=(const HostSoundBuffer&) = delete;

    std::int32_t Create(SoundBufferDesc& desc) override {
        // The library may hand out a buffer even with a failure: it is ours to release.
        return CallSlot(directSound_, HP::Slot::soundCreateBuffer, &desc, &buffer_);
    }
    std::int32_t Write(const char* pcm, std::uint32_t bytes) override {
        return CallSlot(buffer_, HP::Slot::soundBufferWrite, std::int32_t{0}, bytes, pcm, kLockEntireBuffer);
    }
    void* Detach() {
        void* buffer = buffer_;
        buffer_ = nullptr;
        return buffer;
    }

private:
    void* directSound_;
    void* buffer_ = nullptr;
};

}  // namespace

HRESULT LoadOggSoundBuffer(SoundBufferDesc* desc, void* directSound, const char* path, void** bufferOut) {
    // Everything the libraries allocate for this decode, freed with it.
    DecodeArena arena;
    if (!arena.Ready()) return E_OUTOFMEMORY;
    HostSoundBuffer buffer(directSound);
    const HRESULT result = DecodeOggSound(path, *desc, buffer);
    if (FAILED(result)) return result;
    *bufferOut = buffer.Detach();
    return S_OK;
}

void* __stdcall SoundLoadHook(void** fileName, SoundBufferDesc* desc) {
    try {
        std::string path = AnsiCopy(*fileName);
        if (!ResolveAlternativeFile(path, SoundExtensions)) return nullptr;
        // Without the host's DirectSound object only the host's loader can answer.
        if (void* directSound = HostObject(HP::hostDirectSound)) {
            void* buffer = nullptr;
            if (SUCCEEDED(LoadOggSoundBuffer(desc, directSound, path.c_str(), &buffer))) return buffer;
        }
    } catch (...) {
        // Nothing may unwind into the host; its own loader answers instead.
    }
    // The name the host passed, and the description as the decode left it.
    return HostRoutine<void*(__stdcall*)(void**, SoundBufferDesc*)>(HP::hostLoadSoundFile)(fileName, desc);
}

// The host's sound object comes back in ESI; the host goes on at
// hostSoundCaveReturn with its object marked loaded.
HOST_FLAG_CAVE(SoundLoadedCave, HP::hostSoundLoadedFlagOffset, HP::hostSoundCaveReturn)
