// Keysounds of a chart: SoundLoadHook entered at the host's sound-load site,
// against the bare ov_open/ov_read loop into a block made once, on the same
// files in the same process. The charts also time the hook's lookup: from
// the load's start to the decoder's open of the file found. The decode-ahead
// scenarios time a chart's load as the player waits for it, with the ini's
// switch on or off, on the cores the driver lets the process have.
#include <doctest/doctest.h>

#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench.h"
#include "bench/host_directsound.h"
#include "host/host_call.h"
#include "host/sound_buffer_desc.h"
#include "media/lookup/alternative_file.h"
#include "media/lookup/folder_snapshot.h"
#include "tests/media/decode_ahead_fixture.h"  // ThreadCount
#include "tests/media/sound_fakes.h"           // Widen
#include "tests/perf/ahead_floors.h"
#include "tests/perf/bare_decode.h"
#include "tests/perf/bare_flac.h"
#include "tests/perf/benchmark_corpus.h"
#include "tests/perf/heap_meter.h"
#include "tests/support/text.h"

namespace HP = HostProfile;

namespace {

struct SoundCase {
    std::string path;      // the .ogg (or .flac) file
    std::wstring wavName;  // what the chart names: the same base under .wav
    long pcmBytes;
    std::vector<std::string> queried;  // what the lookup asks the file system, up to the file
};

// The .ogg (or `extension`) files of a corpus folder, as a chart names them.
// A WAV's PCM size is not known ahead (0): its load tells it.
std::vector<SoundCase> SoundCases(const char* subfolder, long& largest, const std::string& extension = ".ogg") {
    std::vector<SoundCase> sounds;
    largest = 0;
    const bool flac = extension == ".flac";
    const bool wav = extension == ".wav";
    for (const std::string& path : CorpusFiles(subfolder, ("*" + extension).c_str())) {
        const std::string base = path.substr(0, path.size() - extension.size());
        const long pcmBytes = wav ? 0 : flac ? BareFlacPcmBytes(path.c_str()) : BareOggPcmBytes(path.c_str());
        sounds.push_back({path, Widen(base + ".wav"), pcmBytes, {}});
        for (const char* const* e = SoundExtensions; *e != nullptr; ++e) {
            sounds.back().queried.push_back(base + *e);
            if (extension == *e) break;
        }
        largest = std::max(largest, sounds.back().pcmBytes);
    }
    return sounds;
}

// The host's DirectSound keeps the PCM only in the untimed round; in the
// timed ones it only notes the size, so that the plug-in's share of the load
// is what gets timed.
FakeDirectSound& DirectSound() {
    static FakeDirectSound directSound;
    return directSound;
}
int gFallbacks = 0;

// The host's own loader reads the whole file it is given: that read is the
// host's share of a plain WAV's load.
void* __stdcall FakeLoadSoundFile(void** fileName, void*) {
    ++gFallbacks;
    static std::vector<char> bytes;
    HANDLE file = CreateFileW(static_cast<const wchar_t*>(*fileName), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER size{};
    DWORD read = 0;
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    }
    CloseHandle(file);
    return nullptr;
}

bool SetUpDirectSound() {
    static const bool hooked = [] {
        DirectSound().Hold(true);
        InstallJump(HP::hostLoadSoundFile, reinterpret_cast<const void*>(&FakeLoadSoundFile));
        return SitePatched(HP::hostSoundLoadCall);
    }();
    return hooked;
}

// When the load being timed first opened a file: the end of its lookup.
using Fopen = FILE*(__cdecl*)(const char*, const char*);
const ScopedImport<Fopen>* gTimedOpen = nullptr;
double gFirstOpen = 0;

FILE* __cdecl TimedFopen(const char* name, const char* mode) {
    if (gFirstOpen == 0) gFirstOpen = Now();
    return gTimedOpen->real()(name, mode);
}

// One load as the host makes it; the result is the buffer the host gets (the
// bench drops them all after a round, where the host would release each).
// With `lookup`, the time until the decoder opened its file is added to it.
FakeSoundBuffer* HookLoad(const SoundCase& sound, std::uint8_t (&desc)[40], double& seconds, double* lookup = nullptr) {
    void* name = MakeHostString(sound.wavName.c_str());
    gFirstOpen = 0;
    const double start = Now();
    const BoundaryResult r =
        CallHost({.target = HP::hostSoundLoadCall, .jump = true, .args = {Address(&name), Address(desc)}});
    const double end = Now();
    seconds += end - start;
    if (lookup != nullptr) *lookup += (gFirstOpen != 0 ? gFirstOpen : end) - start;
    FreeHostString(name);
    return DirectSound().BufferOf(reinterpret_cast<void*>(static_cast<std::uintptr_t>(r.eax)));
}

std::uint32_t BufferSize(const std::uint8_t (&desc)[40]) {
    std::uint32_t size;
    std::memcpy(&size, desc + 8, 4);
    return size;
}

// The untimed round: both ways give the same PCM, the hook's heap beyond the
// PCM block and the bare decoder's state are measured, and the files come
// into the page cache.
void CheckSounds(const char* name, const std::vector<SoundCase>& sounds, std::vector<char>& block, bool hooked) {
    std::vector<std::size_t> hookOverPcm, bareState;
    std::uint64_t bareFingerprint = 0;
    std::uint8_t desc[40] = {};
    DirectSound().keepWritten = true;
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
    PrintMemory((std::string(name) + "_hook").c_str(), hookOverPcm);
    PrintMemory((std::string(name) + "_bare").c_str(), bareState);
    PrintFingerprint((std::string(name) + "_bare").c_str(), bareFingerprint);
}

double BareLoop(const std::vector<SoundCase>& sounds, std::vector<char>& block) {
    double seconds = 0;
    for (const SoundCase& sound : sounds) {
        const double start = Now();
        BareOggDecode(sound.path.c_str(), block.data(), static_cast<long>(block.size()));
        seconds += Now() - start;
    }
    return seconds;
}

}  // namespace

TEST_SUITE("benchmark_media") {

    TEST_CASE("keysounds: the sound hook against the bare vorbisfile loop") {
        REQUIRE_MESSAGE(!CorpusFolder().empty(), "run through scripts/bench.sh");
        long largest = 0;
        const std::vector<SoundCase> sounds = SoundCases("sound", largest);
        REQUIRE(!sounds.empty());
        const bool hooked = SetUpDirectSound();
        std::vector<char> block(static_cast<std::size_t>(largest));
        std::uint8_t desc[40] = {};
        if (BenchChecks()) CheckSounds("sound", sounds, block, hooked);

        // The bare loop with what the hook has to ask of the platform: the
        // queries of one per candidate (under Wine a miss scans the folder) and a
        // new block of the PCM's size (fresh pages, for a long track).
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
                    {"sound_bare", [&] { return BareLoop(sounds, block); }},
                    {"sound_bare_platform", withPlatform}});
    }

    TEST_CASE("charts: a chart's keysounds alone in their folder, with the lookup's part") {
        REQUIRE_MESSAGE(!CorpusFolder().empty(), "run through scripts/bench.sh");
        const bool hooked = SetUpDirectSound();
        // Published before the cell changes: decode-ahead's workers open files too.
        ScopedImport<Fopen> timedOpen;
        gTimedOpen = &timedOpen;
        REQUIRE(timedOpen.Redirect("msvcrt.dll", "fopen", &TimedFopen));
        for (const char* chart : {"chart100", "chart1000", "chart3000"}) {
            CAPTURE(chart);
            long largest = 0;
            const std::vector<SoundCase> sounds = SoundCases(chart, largest);
            if (sounds.empty()) continue;
            std::vector<char> block(static_cast<std::size_t>(largest));
            std::uint8_t desc[40] = {};
            if (BenchChecks()) CheckSounds(chart, sounds, block, hooked);

            double lookup = 0;
            const auto hookLoads = [&] {
                double seconds = 0;
                lookup = 0;
                for (const SoundCase& sound : sounds) HookLoad(sound, desc, seconds, &lookup);
                DirectSound().buffers.clear();
                return seconds;
            };
            const std::string hookName = std::string(chart) + "_hook";
            const std::string lookupName = std::string(chart) + "_lookup";
            const std::string bareName = std::string(chart) + "_bare";
            TimeRounds(
                {{hookName.c_str(), hooked ? std::function<double()>(hookLoads) : nullptr, lookupName.c_str(), &lookup},
                 {bareName.c_str(), [&] { return BareLoop(sounds, block); }}});
        }
    }

}  // TEST_SUITE

namespace {

double Seconds(const FILETIME& t) {
    return static_cast<double>((std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime) / 1e7;
}

// User and kernel seconds of the whole process, or of the calling thread.
double ProcessCpu() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    return Seconds(kernel) + Seconds(user);
}
double ThreadCpu() {
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    return Seconds(kernel) + Seconds(user);
}

// The chart's keysounds loaded one after another, as the player does, from
// the first request to the last answer.
double ChartLoad(const std::vector<SoundCase>& sounds) {
    std::uint8_t desc[40] = {};
    double inside = 0;
    const double start = Now();
    for (const SoundCase& sound : sounds) HookLoad(sound, desc, inside);
    const double seconds = Now() - start;
    DirectSound().buffers.clear();
    return seconds;
}

struct TimedLoad {
    double seconds;
    double cpu;      // of the process
    double hostCpu;  // of the host's thread
    std::size_t heapPeak;
};

TimedLoad TimeChartLoad(const std::vector<SoundCase>& sounds) {
    TimedLoad load;
    const double cpu = ProcessCpu();
    const double hostCpu = ThreadCpu();
    {
        MeteredScope scope(MeteredModule::plugin);
        load.seconds = ChartLoad(sounds);
        load.heapPeak = scope.peak();
    }
    load.cpu = ProcessCpu() - cpu;
    load.hostCpu = ThreadCpu() - hostCpu;
    return load;
}

// What the host's thread must do for the chart whoever decodes it: the
// lookup from each name the chart gives to its file, and a buffer of the
// PCM's size made through the host's DirectSound and written. No decode: the
// least a load can cost on this system.
double HostShare(const std::vector<SoundCase>& sounds, long largest) {
    const std::vector<char> pcm(static_cast<std::size_t>(largest));
    void* directSound = &DirectSound();
    const double start = Now();
    for (const SoundCase& sound : sounds) {
        std::string path = Ansi(sound.wavName);
        REQUIRE(ResolveAlternativeFile(path, SoundExtensions));
        // A file whose PCM's size is not known ahead (a WAV's) has its lookup only.
        if (sound.pcmBytes == 0) continue;
        SoundBufferDesc desc{};
        desc.size = sizeof desc;
        desc.flags = kSoundBufferFlags;
        desc.bufferBytes = static_cast<std::uint32_t>(sound.pcmBytes);
        void* buffer = nullptr;
        REQUIRE(CallSlot(directSound, HP::Slot::soundCreateBuffer, &desc, &buffer) >= 0);
        CallSlot(buffer, HP::Slot::soundBufferWrite, std::int32_t{0}, desc.bufferBytes, pcm.data(), std::int32_t{2});
    }
    const double seconds = Now() - start;
    DirectSound().buffers.clear();
    return seconds;
}

// Past a folder's unused life: its listing and batch are gone then.
constexpr DWORD kExpirySlackMs = 250;

// Loads per round of a decode-ahead process: the round's figures are those
// of its median load, which a moment's stall of the shared machine leaves be.
constexpr std::size_t kAheadLoadsPerRound = 3;

// One process of the driver: the untimed check (the PCM against the bare
// fingerprint, the worker threads the first request started), then timed
// loads, each begun when the previous one's folder listing and batch have
// expired, so that it finds nothing decoded ahead of it.
// `chart`: chart1000, or the same keysounds as chart1000flac (FLAC, whose PCM
// must also be bare libFLAC's), chart1000adpcm (MS-ADPCM WAVs) or
// chart1000wav (plain 16-bit WAVs, every one the host's loader's).
void AheadLoads(const char* chart, const char* prefetch) {
    REQUIRE_MESSAGE(!CorpusFolder().empty(), "run through scripts/bench.sh");
    REQUIRE(SetUpDirectSound());
    long largest = 0;
    const bool flac = std::strcmp(chart, "chart1000flac") == 0;
    const bool hostLoader = std::strcmp(chart, "chart1000wav") == 0;
    const bool wav = hostLoader || std::strcmp(chart, "chart1000adpcm") == 0;
    const std::vector<SoundCase> sounds = SoundCases(chart, largest, flac ? ".flac" : wav ? ".wav" : ".ogg");
    REQUIRE(!sounds.empty());
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    REQUIRE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    const int cores = std::popcount(process);
    const std::string name = std::string(chart) + "_ahead_" + prefetch + "_c" + std::to_string(cores);
    std::printf("AFFINITY %s %lx %d\n", name.c_str(), static_cast<unsigned long>(process), cores);
    const auto expire = [] { Sleep(static_cast<DWORD>(FolderSnapshots::kUnusedMs) + kExpirySlackMs); };

    if (BenchChecks()) {
        const int before = ThreadCount();
        int afterFirst = before;
        std::uint64_t fingerprint = 0;
        std::uint64_t bareFingerprint = 0;
        std::uint8_t desc[40] = {};
        DirectSound().keepWritten = true;
        for (const SoundCase& sound : sounds) {
            double ignored = 0;
            FakeSoundBuffer* buffer = HookLoad(sound, desc, ignored);
            if (&sound == &sounds.front()) afterFirst = ThreadCount();
            if (hostLoader) {
                REQUIRE(buffer == nullptr);
                continue;
            }
            REQUIRE(buffer != nullptr);
            REQUIRE(BufferSize(desc) == (wav ? buffer->written.size() : static_cast<std::uint32_t>(sound.pcmBytes)));
            const std::uint64_t pcm = Fingerprint(buffer->written.data(), buffer->written.size());
            fingerprint = fingerprint * 31 + pcm;
            if (flac) {
                std::vector<char> bare(static_cast<std::size_t>(sound.pcmBytes));
                const long n = BareFlacDecode(sound.path.c_str(), bare.data(), sound.pcmBytes);
                REQUIRE(n == static_cast<long>(buffer->written.size()));
                const std::uint64_t barePcm = Fingerprint(bare.data(), bare.size());
                CHECK_MESSAGE(barePcm == pcm, sound.path);
                bareFingerprint = bareFingerprint * 31 + barePcm;
            }
            DirectSound().buffers.clear();
        }
        DirectSound().keepWritten = false;
        CHECK(gFallbacks == (hostLoader ? static_cast<int>(sounds.size()) : 0));
        if (!hostLoader) PrintFingerprint(name.c_str(), fingerprint);
        if (flac) PrintFingerprint((std::string(chart) + "_bare").c_str(), bareFingerprint);
        std::printf("WORKERS %s %d\n", name.c_str(), afterFirst - before);
        std::fflush(stdout);
        expire();
    }

    std::vector<std::size_t> peaks;
    for (int round = FirstRound(); round < FirstRound() + BenchRounds(); ++round) {
        std::vector<TimedLoad> loads;
        for (std::size_t i = 0; i < kAheadLoadsPerRound; ++i) {
            if (round != FirstRound() || i != 0) expire();
            loads.push_back(TimeChartLoad(sounds));
            peaks.push_back(loads.back().heapPeak);
        }
        std::sort(loads.begin(), loads.end(),
                  [](const TimedLoad& a, const TimedLoad& b) { return a.seconds < b.seconds; });
        const TimedLoad& load = loads[loads.size() / 2];
        PrintResult(name.c_str(), round, load.seconds);
        PrintResult((name + "_cpu").c_str(), round, load.cpu);
        PrintResult((name + "_hostcpu").c_str(), round, load.hostCpu);
    }
    PrintMemory((name + "_peak").c_str(), peaks);
    // The floors beside the load, measured once its batch has gone.
    if (std::strcmp(prefetch, "on") == 0) {
        std::vector<std::wstring> paths;
        for (const SoundCase& sound : sounds) paths.push_back(Widen(sound.path));
        const std::string share = std::string(chart) + "_hostshare_c" + std::to_string(cores);
        const std::string files = std::string(chart) + "_files_c" + std::to_string(cores);
        for (int round = FirstRound(); round < FirstRound() + BenchRounds(); ++round) {
            PrintResult(share.c_str(), round, HostShare(sounds, largest));
            PrintResult(files.c_str(), round, FilesAlone(paths, cores));
        }
    }
}

}  // namespace

// The player's own switch, read by the Installer from the ini beside it.
BENCH_SCENARIO(benchmark_ahead_on, .ini = "[Tervanix]\nSoundPrefetch=1\n");
BENCH_SCENARIO(benchmark_ahead_off, .ini = "[Tervanix]\nSoundPrefetch=0\n");

TEST_SUITE("benchmark_ahead_on") {
    TEST_CASE("a chart's load, its keysounds decoded ahead") { AheadLoads("chart1000", "on"); }
}
TEST_SUITE("benchmark_ahead_off") {
    TEST_CASE("a chart's load, decode-ahead switched off") { AheadLoads("chart1000", "off"); }
}
// The same chart's keysounds in FLAC.
BENCH_SCENARIO(benchmark_ahead_flac_on, .ini = "[Tervanix]\nSoundPrefetch=1\n");
BENCH_SCENARIO(benchmark_ahead_flac_off, .ini = "[Tervanix]\nSoundPrefetch=0\n");

TEST_SUITE("benchmark_ahead_flac_on") {
    TEST_CASE("a FLAC chart's load, its keysounds decoded ahead") { AheadLoads("chart1000flac", "on"); }
}
TEST_SUITE("benchmark_ahead_flac_off") {
    TEST_CASE("a FLAC chart's load, decode-ahead switched off") { AheadLoads("chart1000flac", "off"); }
}
// The same chart's keysounds as MS-ADPCM WAVs, and as the plain 16-bit WAVs
// the host's loader keeps.
BENCH_SCENARIO(benchmark_ahead_adpcm_on, .ini = "[Tervanix]\nSoundPrefetch=1\n");
BENCH_SCENARIO(benchmark_ahead_adpcm_off, .ini = "[Tervanix]\nSoundPrefetch=0\n");
BENCH_SCENARIO(benchmark_ahead_wav_on, .ini = "[Tervanix]\nSoundPrefetch=1\n");
BENCH_SCENARIO(benchmark_ahead_wav_off, .ini = "[Tervanix]\nSoundPrefetch=0\n");

TEST_SUITE("benchmark_ahead_adpcm_on") {
    TEST_CASE("an MS-ADPCM chart's load, its keysounds decoded ahead") { AheadLoads("chart1000adpcm", "on"); }
}
TEST_SUITE("benchmark_ahead_adpcm_off") {
    TEST_CASE("an MS-ADPCM chart's load, decode-ahead switched off") { AheadLoads("chart1000adpcm", "off"); }
}
TEST_SUITE("benchmark_ahead_wav_on") {
    TEST_CASE("a plain WAV chart's load with decode-ahead on: the host's loader takes each") {
        AheadLoads("chart1000wav", "on");
    }
}
TEST_SUITE("benchmark_ahead_wav_off") {
    TEST_CASE("a plain WAV chart's load, decode-ahead switched off") { AheadLoads("chart1000wav", "off"); }
}
