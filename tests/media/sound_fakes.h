// What the sound hook meets in the host: its DirectSound object with the
// buffers it makes, its own loader, and the files asked for. One SoundBench
// at a time sets them up and takes them down.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/host_directsound.h"
#include "host/sound_buffer_desc.h"
#include "tests/support/test_files.h"
#include "tests/support/text.h"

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

    FakeDirectSound directSound;  // held in hostDirectSound while the bench lives
    std::vector<HostLoadCall> hostLoads;
    std::vector<std::string> queried;  // GetFileAttributesA of the plug-in, in order
    void** lastFileName = nullptr;     // the variable Load passed
    SoundBufferDesc* lastDesc = nullptr;

private:
    ScopedImport<decltype(&GetFileAttributesA)> getFileAttributes_;
};

// A file of the build's sound media, as a Wine path.
std::string SoundMedia(const char* name);

// "" when the PCM equals the reference sample for sample, but for one in the
// last bit; otherwise the first difference.
std::string PcmDifference(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& reference);

// The host's record as it arrives: filled with a pattern, so that what the
// decoder leaves alone shows.
SoundBufferDesc PatternDesc();
// Still the pattern throughout: nothing of the plug-in's in it.
bool DescUntouched(const SoundBufferDesc& desc);
// Filled as the decoders fill it for 16-bit PCM of this shape and size, the
// host's bytes at offset 32 left as PatternDesc had them.
void CheckFilled(const SoundBufferDesc& desc, std::uint16_t channels, std::uint32_t rate, std::size_t bytes);
