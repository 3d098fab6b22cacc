// The library unloaded while its decode-ahead workers run, on keysounds and
// on pictures. The bench imports
// Tervanix.dll, which therefore never unloads: a copy under another name is
// loaded instead and started as the host starts the plug-in (its library
// entry writes the start-up jump, the host's start reaches its Installer);
// its hook starts workers on a chart's folder; the host image gets back the
// bench plug-in's patches, and the copy is freed while a worker is in the
// middle of a decode. And the process ending while a worker decodes, as the
// player ends: the system ends the workers before it detaches the library,
// which must then wait for none of them.
#include <doctest/doctest.h>

#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "media/ahead/decode_ahead.h"
#include "tests/media/decode_ahead_fixture.h"
#include "tests/media/picture_fixture.h"
#include "tests/media/sound_fakes.h"

namespace HP = HostProfile;

BENCH_SCENARIO(decode_ahead_unload);
BENCH_SCENARIO(decode_ahead_exit);
BENCH_SCENARIO(picture_ahead_exit);

namespace {

bool InModule(HMODULE module, HostAddress address) {
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return address >= base && address < base + nt->OptionalHeader.SizeOfImage;
}

// The host image as it was, whatever protection the copy's patch batches
// left on its pages.
void RestoreImage(const std::vector<std::uint8_t>& image) {
    void* base = reinterpret_cast<void*>(static_cast<std::uintptr_t>(kImageBase));
    MEMORY_BASIC_INFORMATION info{};
    REQUIRE(VirtualQuery(base, &info, sizeof info) == sizeof info);
    DWORD old = 0;
    REQUIRE(VirtualProtect(base, image.size(), PAGE_EXECUTE_READWRITE, &old));
    WriteHostBytes(kImageBase, image);
    REQUIRE(VirtualProtect(base, image.size(), info.Protect, &old));
    FlushInstructionCache(GetCurrentProcess(), base, image.size());
}

// A thread that starts or ends while the process exits can crash Wine 8's
// exit (without the plug-in too): the other workers have gone or wait by
// then. A hang is the scenario's time running out; a crash, its exit code.
// The bench itself ends with TerminateProcess, which detaches nothing.
[[noreturn]] void ExitWhileDecoding() {
    int threads = ThreadCount();
    DWORD since = GetTickCount();
    REQUIRE(WaitFor(
        [&] {
            const int now = ThreadCount();
            if (now != threads) {
                threads = now;
                since = GetTickCount();
            }
            return GetTickCount() - since >= 500;
        },
        10'000));
    std::fflush(stdout);
    ExitProcess(0);
}

// Pictures that take a while, behind a small first one, and the size of
// their rows: a worker's allocation of one is its decode under way.
constexpr std::size_t kLargeRows = 2048u * 2048u * 4u;
std::wstring PictureFolder(const char* name, int copies) {
    std::vector<ChartFile> files = {{L"t.png", ReadFileBytes(PictureMedia("rgb-123456.png"))}};
    const std::vector<std::uint8_t> large = ReadFileBytes(PictureMedia("gradient-large.png"));
    for (int i = 0; i < copies; ++i) files.push_back({L"g" + std::to_wstring(i) + L".png", large});
    return MakeChartFolder(name, files);
}

// A copy of the library loaded and started as the host starts the plug-in,
// `start` (through the host's `site`, which leads to the copy) starting its
// workers, the copy freed while one of them is held in its decode's
// allocation of `stallBytes`: it unloads once they end.
void FreeCopyWhileDecoding(const wchar_t* copyName, HostAddress site, std::size_t stallBytes,
                           const std::function<void()>& start) {
    wchar_t original[MAX_PATH];
    REQUIRE(GetModuleFileNameW(PluginModule(), original, MAX_PATH) > 0);
    const std::wstring copyPath = Widen(BenchFolder()) + L"\\" + copyName;
    REQUIRE(CopyFileW(original, copyPath.c_str(), TRUE));
    const int threads = ThreadCount();
    // With the bench's stand-ins as the test set them.
    const std::vector<std::uint8_t> image = ReadBytes(kImageBase, kImageEnd - kImageBase);
    // The copy looks at the host's bytes before it writes: it is given the
    // host as shipped, not one the bench's plug-in has patched.
    LayHostBytesBack();
    HMODULE copy = LoadLibraryW(copyPath.c_str());
    REQUIRE(copy != nullptr);
    REQUIRE(copy != PluginModule());
    InvokeHost({.target = HP::hostStartupJump});
    REQUIRE(InModule(copy, RelativeTarget(site)));
    {
        WorkerWatch watch(copy);
        watch.StallWorkerAllocation(stallBytes, 1000);
        start();
        REQUIRE(WaitFor([&] { return watch.Stalling(); }, 5000));

        RestoreImage(image);
        REQUIRE(InPluginCode(RelativeTarget(site)));
        CHECK(FreeLibrary(copy));
        // Its workers hold it...
        CHECK(GetModuleHandleW(copyName) == copy);
        // ...until their batch is over: nobody asks for it any more.
        CHECK(WaitFor([&] { return GetModuleHandleW(copyName) == nullptr; }, 20'000));
        CHECK(WorkersEnded(threads));
        CHECK(watch.OpensByWorkers() >= 2);
    }
    CHECK(DeleteFileW(copyPath.c_str()));
}

}  // namespace

TEST_SUITE("decode_ahead_unload") {
    TEST_CASE("a copy of the library freed while its workers decode unloads once they end, without a crash") {
        const std::vector<std::uint8_t> slow = ReadFileBytes(SoundMedia("long.ogg"));
        std::vector<ChartFile> files = {{L"t.ogg", ReadFileBytes(SoundMedia("mono22k.ogg"))}};
        for (int i = 0; i < 24; ++i) files.push_back({L"k" + std::to_wstring(i) + L".ogg", slow});
        const std::wstring folder = MakeChartFolder("unload", files);

        SoundBench bench;
        const SoundAnswer expected = UnlistedAnswer(bench, slow);
        REQUIRE(expected.kind == 1);
        FreeCopyWhileDecoding(L"TervanixCopy.dll", HP::hostSoundLoadCall, BufferBytes(expected),
                              [&] { CHECK(LoadSound(bench, folder + L"\\t.wav").kind == 1); });
        // The host's sites lead to the bench's plug-in again.
        CHECK(UnlistedAnswer(bench, slow) == expected);
    }

    TEST_CASE("a copy of the library freed while a worker decodes a picture unloads once its workers end") {
        if (DecodeAhead::WorkersWanted() == 0) return;
        const std::wstring folder = PictureFolder("unload-pictures", 12);
        PictureBench bench;
        FreeCopyWhileDecoding(L"TervanixPictureCopy.dll", HP::hostPictureLoadCall, kLargeRows,
                              [&] { CHECK(LoadPicture(bench, folder + L"\\t.png").result == S_OK); });
        // The host's site leads to the bench's plug-in again.
        CHECK(LoadPicture(bench, folder + L"\\g0.png").result == S_OK);
    }
}

TEST_SUITE("decode_ahead_exit") {
    TEST_CASE("the process exits while a worker is in the middle of a decode: it ends, without a crash or a wait") {
        const std::vector<std::uint8_t> slow = ReadFileBytes(SoundMedia("long.ogg"));
        std::vector<ChartFile> files = {{L"t.ogg", ReadFileBytes(SoundMedia("mono22k.ogg"))}};
        for (int i = 0; i < 8; ++i) files.push_back({L"k" + std::to_wstring(i) + L".ogg", slow});
        const std::wstring folder = MakeChartFolder("exit", files);
        WorkerWatch watch;
        SoundBench bench;
        const SoundAnswer expected = UnlistedAnswer(bench, slow);
        REQUIRE(expected.kind == 1);
        watch.StallWorkerAllocation(BufferBytes(expected), 60'000);
        REQUIRE(LoadSound(bench, folder + L"\\t.wav").kind == 1);
        REQUIRE(WaitFor([&] { return watch.Stalling(); }, 5000));
        ExitWhileDecoding();
    }
}

TEST_SUITE("picture_ahead_exit") {
    TEST_CASE("the process exits while a worker is in the middle of a picture: it ends, without a crash or a wait") {
        const std::wstring folder = PictureFolder("exit-pictures", 8);
        WorkerWatch watch;
        PictureBench bench;
        watch.StallWorkerAllocation(kLargeRows, 60'000);
        REQUIRE(LoadPicture(bench, folder + L"\\t.png").result == S_OK);
        if (DecodeAhead::WorkersWanted() > 0) REQUIRE(WaitFor([&] { return watch.Stalling(); }, 5000));
        ExitWhileDecoding();
    }
}
