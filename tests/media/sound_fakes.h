// What the sound hook meets in the host: its DirectSound object with the
// buffers it makes, its own loader, and the files asked for. One SoundBench
// at a time sets them up and takes them down.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/sound_buffer_desc.h"

// A buffer of the host's library: a method table first, then what it saw.
struct FakeSoundBuffer {
    void** vtable;
    std::uint32_t size = 0;  // as created
    int references = 1;
    int writes = 0;
    std::uint32_t writeStart = 0;
    std::uint32_t writeFlags = 0;
    std::vector<std::uint8_t> written;
};

struct FakeDirectSound {
    void** vtable;
    // How CreateSoundBuffer answers: with this result, and with a buffer also
    // on failure when bufferOnFailure is set.
    HRESULT createResult = S_OK;
    bool bufferOnFailure = false;
    HRESULT writeResult = S_OK;  // how WriteBuffer answers
    int creates = 0;
    bool outputWasNull = true;   // the output variable held null on every call
    SoundBufferDesc descAtCreate{};
};

struct HostLoadCall {
    void** fileName;
    SoundBufferDesc* desc;
    std::wstring name;
};

// The stand-in's answer: a buffer reference the host's own loader made.
inline constexpr std::uintptr_t kHostLoaderResult = 0x4A4A0001;

class SoundBench {
public:
    SoundBench();
    ~SoundBench();
    SoundBench(const SoundBench&) = delete;
    SoundBench& operator=(const SoundBench&) = delete;

    // The host's load of `name` at its patched call, through CallHost; checks
    // the host's string and the runtime's strings on the way.
    void* Load(const std::wstring& name, SoundBufferDesc& desc);
    // hostDirectSound as the host holds it (null: no object).
    void HoldDirectSound(bool held);

    FakeSoundBuffer* BufferOf(void* object);
    int LiveBuffers() const;  // buffers with references left

    FakeDirectSound directSound{};
    std::vector<std::unique_ptr<FakeSoundBuffer>> buffers;
    std::vector<HostLoadCall> hostLoads;
    std::vector<std::string> queried;  // GetFileAttributesA of the plug-in, in order
    void** lastFileName = nullptr;     // the variable Load passed
    SoundBufferDesc* lastDesc = nullptr;

private:
    void* previousGetFileAttributes_;
};

// A Linux path of the build as Wine sees it (Z: is /).
std::string WinePath(const std::string& unixPath);
std::wstring Widen(const std::string& text);
// A file of the build's sound media, as a Wine path.
std::string SoundMedia(const char* name);
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
// A new, empty folder beside the bench; each name once per scenario.
std::string FreshFolder(const char* name);

// "" when the PCM equals the reference sample for sample, but for one in the
// last bit; otherwise the first difference.
std::string PcmDifference(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& reference);
