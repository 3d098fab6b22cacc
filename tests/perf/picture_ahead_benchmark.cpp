// BGA folders loaded as the player loads them, one picture after another
// through the picture hook, first request to last answer, with the ini's
// PicturePrefetch on or off: 1,000 sprites of 64x64, 300 frames of 256x256
// and the mixed set of every size. One process per state and core count;
// scripts/bench.sh holds it to the cores and runs native libpng on the same
// files beside it.
#include <doctest/doctest.h>

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <bit>
#include <cstring>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "media/lookup/folder_snapshot.h"
#include "tests/media/decode_ahead_fixture.h"  // ThreadCount
#include "tests/media/picture_fixture.h"
#include "tests/perf/ahead_floors.h"
#include "tests/perf/bare_decode.h"
#include "tests/perf/benchmark_corpus.h"
#include "tests/perf/heap_meter.h"
#include "tests/support/test_files.h"
#include "tests/support/text.h"

namespace {

struct PictureSet {
    const char* name;
    const char* folder;
};
constexpr PictureSet kSets[] = {{"sprites", "sprites"}, {"frames", "frames"}, {"mixed", "picture"}};

// The pixels of a picture the host got, in memory order.
std::uint64_t PixelsOf(IPictureDisp* picture) {
    const PictureBitmap bitmap = BitmapOf(picture);
    return Fingerprint(bitmap.memory.data(), bitmap.memory.size());
}

// The folder's pictures one after another; the host keeps them all until
// the last has come, as a chart's BGA does. Seconds from the first request
// to the last answer.
double FolderLoad(PictureBench& bench, const std::vector<std::wstring>& names, std::uint64_t* fingerprint) {
    std::vector<IPictureDisp*> pictures;
    pictures.reserve(names.size());
    const double start = Now();
    for (const std::wstring& name : names) pictures.push_back(bench.LoadFile(name).picture);
    const double seconds = Now() - start;
    for (IPictureDisp* picture : pictures) {
        REQUIRE(picture != nullptr);
        if (fingerprint != nullptr) *fingerprint = *fingerprint * 31 + PixelsOf(picture);
        picture->Release();
    }
    CHECK(bench.calls.empty());
    return seconds;
}

// A PNG's size from its header, or 0x0 for a file that is no PNG.
std::pair<std::uint32_t, std::uint32_t> PngSize(const std::wstring& path) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(Narrow(path));
    if (bytes.size() < 24) return {0, 0};
    const auto be = [&](std::size_t at) {
        return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
               bytes[at + 3];
    };
    return {be(16), be(20)};
}

// What the host's thread must do for the folder whoever decodes it: a DIB
// section per picture, the rows copied in, the picture over it. No plug-in
// code: the least a load can cost on this system.
double HostShare(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes) {
    std::vector<std::uint8_t> rows;
    std::vector<IPictureDisp*> pictures;
    pictures.reserve(sizes.size());
    const double start = Now();
    for (const auto& [width, height] : sizes) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = static_cast<LONG>(width);
        info.bmiHeader.biHeight = static_cast<LONG>(height);
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* pixels = nullptr;
        HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
        REQUIRE(bitmap != nullptr);
        rows.resize(std::size_t{width} * height * 4);
        std::memcpy(pixels, rows.data(), rows.size());
        PICTDESC desc{};
        desc.cbSizeofstruct = sizeof desc;
        desc.picType = PICTYPE_BITMAP;
        desc.bmp.hbitmap = bitmap;
        IPictureDisp* picture = nullptr;
        REQUIRE(SUCCEEDED(OleCreatePictureIndirect(&desc, IID_IPictureDisp, TRUE, reinterpret_cast<void**>(&picture))));
        pictures.push_back(picture);
    }
    const double seconds = Now() - start;
    for (IPictureDisp* picture : pictures) picture->Release();
    return seconds;
}

void PictureLoads(const char* prefetch) {
    REQUIRE_MESSAGE(!CorpusFolder().empty(), "run through scripts/bench.sh");
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    REQUIRE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    const int cores = std::popcount(process);
    // A folder's listing and batch outlive its load by this: the next load
    // finds nothing decoded ahead of it.
    const auto expire = [] { Sleep(static_cast<DWORD>(FolderSnapshots::kUnusedMs) + 250); };
    PictureBench bench;
    // A process's first picture starts what the player's own window started
    // long before (under Wine the desktop's process, a few tenths of a
    // second once it has ended for want of clients): one is made here, so
    // that no timed load carries it.
    HostShare({{64, 64}});
    // TERVANIX_BENCH_ONLY: only the sets whose names hold this text (for a
    // profile of one set).
    const char* only = std::getenv("TERVANIX_BENCH_ONLY");
    for (const PictureSet& set : kSets) {
        if (only != nullptr && std::string(set.name).find(only) == std::string::npos) continue;
        const std::string name =
            std::string("pictures_") + set.name + "_ahead_" + prefetch + "_c" + std::to_string(cores);
        std::vector<std::wstring> names;
        for (const std::string& file : CorpusFiles(set.folder, "*.png")) names.push_back(Widen(file));
        REQUIRE(!names.empty());
        std::printf("AFFINITY %s %lx %d\n", name.c_str(), static_cast<unsigned long>(process), cores);
        if (BenchChecks()) {
            const int before = ThreadCount();
            std::uint64_t fingerprint = 0;
            bench.LoadFile(names.front()).picture->Release();
            std::printf("WORKERS %s %d\n", name.c_str(), ThreadCount() - before);
            FolderLoad(bench, std::vector<std::wstring>(names.begin() + 1, names.end()), nullptr);
            expire();
            FolderLoad(bench, names, &fingerprint);
            PrintFingerprint(name.c_str(), fingerprint);
            std::fflush(stdout);
            expire();
        }
        std::vector<std::size_t> peaks;
        for (int round = FirstRound(); round < FirstRound() + BenchRounds(); ++round) {
            if (round != FirstRound()) expire();
            double seconds = 0;
            {
                MeteredScope scope(MeteredModule::plugin);
                seconds = FolderLoad(bench, names, nullptr);
                peaks.push_back(scope.peak());
            }
            PrintResult(name.c_str(), round, seconds);
        }
        PrintMemory((name + "_peak").c_str(), peaks);
        // The floors beside the load, measured once its batch has gone.
        if (std::string(prefetch) == "on") {
            std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
            for (const std::wstring& file : names) sizes.push_back(PngSize(file));
            const std::string share = std::string("pictures_") + set.name + "_hostshare_c" + std::to_string(cores);
            const std::string files = std::string("pictures_") + set.name + "_files_c" + std::to_string(cores);
            for (int round = FirstRound(); round < FirstRound() + BenchRounds(); ++round) {
                PrintResult(share.c_str(), round, HostShare(sizes));
                PrintResult(files.c_str(), round, FilesAlone(names, cores));
            }
        }
        std::fflush(stdout);
    }
}

}  // namespace

// The player's own switch, read by the Installer from the ini beside it.
BENCH_SCENARIO(benchmark_pictures_on, .ini = "[Tervanix]\nPicturePrefetch=1\n");
BENCH_SCENARIO(benchmark_pictures_off, .ini = "[Tervanix]\nPicturePrefetch=0\n");

TEST_SUITE("benchmark_pictures_on") {
    TEST_CASE("BGA folders' loads, their pictures decoded ahead") { PictureLoads("on"); }
}
TEST_SUITE("benchmark_pictures_off") {
    TEST_CASE("BGA folders' loads, picture decode-ahead switched off") { PictureLoads("off"); }
}
