#include "tests/media/sound_fakes.h"

#include <doctest/doctest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "bench/bench.h"

namespace HP = HostProfile;

namespace {

SoundBench* gBench = nullptr;

// The name is copied because Load frees the host's string before a test looks at the list; a null
// name is listed as empty. The descriptor is left alone, so DescUntouched still holds if the
// plug-in wrote nothing either.
void* __stdcall FakeHostLoadSoundFile(void** fileName, SoundBufferDesc* desc) {
    const auto* text = static_cast<const wchar_t*>(*fileName);
    gBench->hostLoads.push_back({fileName, desc, text ? text : L""});
    return reinterpret_cast<void*>(kHostLoaderResult);
}

DWORD WINAPI LoggedGetFileAttributesA(LPCSTR path) {
    gBench->queried.push_back(path);
    return GetFileAttributesA(path);
}

}  // namespace

SoundBench::SoundBench() {
    REQUIRE(gBench == nullptr);
    gBench = this;
    InstallJump(HP::hostLoadSoundFile, reinterpret_cast<const void*>(&FakeHostLoadSoundFile));
    directSound.Hold(true);
    REQUIRE(getFileAttributes_.Redirect("kernel32.dll", "GetFileAttributesA", &LoggedGetFileAttributesA));
}

SoundBench::~SoundBench() {
    directSound.Hold(false);
    // The trap replaces the stub before gBench is cleared, as the stub would otherwise write
    // through a null pointer.
    InstallJump(HP::hostLoadSoundFile, MakeTrap("hostLoadSoundFile"));
    gBench = nullptr;
}

void* SoundBench::Load(const std::wstring& name, SoundBufferDesc& desc) {
    void* text = MakeHostString(name.c_str());
    void* variable = text;
    // Both counts are taken while the host's string exists and compared before it is freed, so a
    // difference comes from the load itself.
    const std::size_t liveBefore = LiveRuntimeStrings();
    const std::size_t freeErrorsBefore = RuntimeFreeErrors();
    lastFileName = &variable;
    lastDesc = &desc;
    const BoundaryResult r =
        CallHost({.target = HP::hostSoundLoadCall, .jump = true, .args = {Address(&variable), Address(&desc)}});
    // The host's string stays the host's, as it was; the ANSI copy is freed.
    CHECK(variable == text);
    CHECK(std::wstring(static_cast<const wchar_t*>(text)) == name);
    CHECK(LiveRuntimeStrings() == liveBefore);
    CHECK(RuntimeFreeErrors() == freeErrorsBefore);
    FreeHostString(text);
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(r.eax));
}

std::string SoundMedia(const char* name) { return WinePath(TERVANIX_SOUND_MEDIA) + "\\" + name; }

// Sizes must match exactly, samples to within 1. The cast to int16_t matters around zero: bytes FF
// FF are -1 and pass against 0, where unsigned they would be 65535 apart.
std::string PcmDifference(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& reference) {
    if (got.size() != reference.size()) {
        return "PCM of " + std::to_string(got.size()) + " bytes, the reference has " + std::to_string(reference.size());
    }
    for (std::size_t i = 0; i + 1 < got.size(); i += 2) {
        const int a = static_cast<std::int16_t>(got[i] | (got[i + 1] << 8));
        const int b = static_cast<std::int16_t>(reference[i] | (reference[i + 1] << 8));
        if (std::abs(a - b) > 1) {
            return "sample " + std::to_string(i / 2) + ": " + std::to_string(a) + " against " + std::to_string(b);
        }
    }
    return "";
}

SoundBufferDesc PatternDesc() {
    SoundBufferDesc desc;
    // Filling by memset covers every byte of the record, which lets DescUntouched compare with
    // memcmp.
    std::memset(&desc, 0x5A, sizeof desc);
    return desc;
}

bool DescUntouched(const SoundBufferDesc& desc) {
    const SoundBufferDesc pattern = PatternDesc();
    return std::memcmp(&desc, &pattern, sizeof desc) == 0;
}

void CheckFilled(const SoundBufferDesc& desc, std::uint16_t channels, std::uint32_t rate, std::size_t bytes) {
    const std::uint16_t blockAlign = channels * 2;
    CHECK(desc.size == 40);
    CHECK(desc.flags == 0x80A2);
    CHECK(desc.bufferBytes == bytes);
    CHECK(desc.reserved == 0);
    CHECK(desc.formatTag == 1);
    CHECK(desc.channels == channels);
    CHECK(desc.samplesPerSec == rate);
    CHECK(desc.avgBytesPerSec == rate * blockAlign);
    CHECK(desc.blockAlign == blockAlign);
    CHECK(desc.bitsPerSample == 16);
    const std::uint8_t hostBytes[4] = {0x5A, 0x5A, 0x5A, 0x5A};
    CHECK(std::memcmp(desc.extraFormat, hostBytes, 4) == 0);
    CHECK(desc.last == 0);
}
