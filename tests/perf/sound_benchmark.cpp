// Keysounds of a chart: SoundLoadHook entered at the host's sound-load site,
// against the bare ov_open/ov_read loop into a block made once, on the same
// files in the same process.
#include <doctest/doctest.h>

#include <windows.h>

#include <cstring>
#include <memory>

#include "bench/bench.h"
#include "bench/host_directsound.h"
#include "media/alternative_file.h"
#include "tests/media/sound_fakes.h"  // Widen
#include "tests/perf/bare_decode.h"
#include "tests/perf/benchmark_corpus.h"
#include "tests/perf/heap_meter.h"

namespace HP = HostProfile;

namespace {

struct SoundCase {
    std::string path;      // the .ogg file
    std::wstring wavName;  // what the chart names: the same base under .wav
    long pcmBytes;
    std::vector<std::string> queried;  // what the lookup asks the file system, up to the .ogg
};

// The host's DirectSound keeps the PCM only in the untimed round; in the
// timed ones it only notes the size, so that the plug-in's share of the load
// is what gets timed.
FakeDirectSound& DirectSound() {
    static FakeDirectSound directSound;
    return directSound;
}
int gFallbacks = 0;

void* __stdcall FakeLoadSoundFile(void*, void*) {
    ++gFallbacks;
    return nullptr;
}

void SetUpDirectSound() {
    DirectSound().Hold(true);
    InstallJump(HP::hostLoadSoundFile, reinterpret_cast<const void*>(&FakeLoadSoundFile));
}

// One load as the host makes it; the result is the buffer the host gets (the
// bench drops them all after a round, where the host would release each).
FakeSoundBuffer* HookLoad(const SoundCase& sound, std::uint8_t (&desc)[40], double& seconds) {
    void* name = MakeHostString(sound.wavName.c_str());
    const double start = Now();
    const BoundaryResult r =
        CallHost({.target = HP::hostSoundLoadCall, .jump = true, .args = {Address(&name), Address(desc)}});
    seconds += Now() - start;
    FreeHostString(name);
    return DirectSound().BufferOf(reinterpret_cast<void*>(static_cast<std::uintptr_t>(r.eax)));
}

std::uint32_t BufferSize(const std::uint8_t (&desc)[40]) {
    std::uint32_t size;
    std::memcpy(&size, desc + 8, 4);
    return size;
}

}  // namespace

TEST_SUITE("benchmark_media") {

    TEST_CASE("keysounds: the sound hook against the bare vorbisfile loop") {
        REQUIRE_MESSAGE(!CorpusFolder().empty(), "run through scripts/bench.sh");
        std::vector<SoundCase> sounds;
        long largest = 0;
        for (const std::string& path : CorpusFiles("sound", "*.ogg")) {
            const std::string base = path.substr(0, path.size() - 4);
            sounds.push_back({path, Widen(base + ".wav"), BareOggPcmBytes(path.c_str()), {}});
            for (const char* const* e = SoundExtensions; *e != nullptr; ++e) {
                sounds.back().queried.push_back(base + *e);
                if (std::strcmp(*e, ".ogg") == 0) break;
            }
            largest = std::max(largest, sounds.back().pcmBytes);
        }
        REQUIRE(!sounds.empty());
        SetUpDirectSound();
        const bool hooked = SitePatched(HP::hostSoundLoadCall);
        std::vector<char> block(static_cast<std::size_t>(largest));
        std::uint8_t desc[40] = {};

        // One untimed round first: checks that both ways give the same PCM, measures
        // the memory each needs, and brings the files into the page cache.
        InstallHeapMeter(MeteredModule::plugin);
        InstallHeapMeter(MeteredModule::bench);
        std::vector<std::size_t> hookOverPcm, bareState;
        std::uint64_t bareFingerprint = 0;
        for (const SoundCase& sound : sounds) {
            std::uint64_t hookFingerprint = 0;
            std::size_t hookWritten = 0;
            if (hooked) {
                double ignored = 0;
                std::size_t hookPeak;
                FakeSoundBuffer* buffer;
                {
                    MeteredScope scope(MeteredModule::plugin);
                    buffer = HookLoad(sound, desc, ignored);
                    hookPeak = scope.peak();
                }
                REQUIRE(buffer != nullptr);
                hookWritten = buffer->written.size();
                hookFingerprint = Fingerprint(buffer->written.data(), hookWritten);
                DirectSound().buffers.clear();
                REQUIRE(BufferSize(desc) == static_cast<std::uint32_t>(sound.pcmBytes));
                hookOverPcm.push_back(hookPeak > BufferSize(desc) ? hookPeak - BufferSize(desc) : 0);
            }
            long n;
            {
                MeteredScope scope(MeteredModule::bench);
                n = BareOggDecode(sound.path.c_str(), block.data(), static_cast<long>(block.size()));
                bareState.push_back(scope.peak());
            }
            const std::uint64_t fingerprint = Fingerprint(block.data(), static_cast<std::size_t>(n));
            if (hooked) {
                REQUIRE(static_cast<std::size_t>(n) == hookWritten);
                CHECK_MESSAGE(fingerprint == hookFingerprint, sound.path);
            }
            bareFingerprint = bareFingerprint * 31 + fingerprint;
        }
        DirectSound().keepWritten = false;
        CHECK(gFallbacks == 0);
        PrintMemory("sound_hook", hookOverPcm);
        PrintMemory("sound_bare", bareState);
        PrintFingerprint("sound_bare", bareFingerprint);

        const auto bareLoop = [&] {
            double seconds = 0;
            for (const SoundCase& sound : sounds) {
                const double start = Now();
                BareOggDecode(sound.path.c_str(), block.data(), static_cast<long>(block.size()));
                seconds += Now() - start;
            }
            return seconds;
        };
        // The bare loop with what the hook has to ask of the platform: the
        // queries its lookup makes for the chart's name (under Wine a miss scans
        // the folder) and a new block of the PCM's size (fresh pages, for a long
        // track).
        const auto withPlatform = [&] {
            double seconds = 0;
            for (const SoundCase& sound : sounds) {
                const double start = Now();
                for (const std::string& name : sound.queried) GetFileAttributesA(name.c_str());
                std::unique_ptr<char[]> pcm(new char[static_cast<std::size_t>(sound.pcmBytes)]);
                BareOggDecode(sound.path.c_str(), pcm.get(), sound.pcmBytes);
                pcm.reset();
                seconds += Now() - start;
            }
            return seconds;
        };
        const auto hookLoads = [&] {
            double seconds = 0;
            for (const SoundCase& sound : sounds) HookLoad(sound, desc, seconds);
            DirectSound().buffers.clear();
            return seconds;
        };
        TimeRounds({{"sound_hook", hooked ? std::function<double()>(hookLoads) : nullptr},
                    {"sound_bare", bareLoop},
                    {"sound_bare_platform", withPlatform}});
    }

}  // TEST_SUITE
