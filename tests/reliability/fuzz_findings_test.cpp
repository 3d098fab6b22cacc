// The fuzz targets' kept findings, through the real hooks and the cross-built
// libraries the plug-in ships with: each ends in the host's own terms, with
// no buffer reference, handle or bitmap left. (The native replay checks the
// same inputs for memory errors and leaks under the sanitizers.)
#include <doctest/doctest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "bench/bench.h"
#include "tests/media/picture_fixture.h"
#include "tests/media/sound_fakes.h"
#include "bench/plugin_watch.h"

BENCH_SCENARIO(fuzz_findings);

namespace {

std::vector<std::string> Findings(const char* target) {
    const std::string folder = WinePath(TERVANIX_FUZZ_REGRESSIONS) + "\\" + target;
    std::vector<std::string> files;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return files;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && found.cFileName[0] != '.') {
            files.push_back(folder + "\\" + found.cFileName);
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return files;
}

}  // namespace

TEST_SUITE("fuzz_findings") {
    TEST_CASE("kept Ogg findings as keysounds: a buffer, the host's loader or no result") {
        const std::vector<std::string> files = Findings("ogg");
        REQUIRE(!files.empty());
        const std::string folder = FreshFolder("ogg-findings");
        for (const std::string& file : files) {
            CAPTURE(file);
            // Under the chart's own .wav name, so that the plug-in opens it first.
            const std::string named = folder + "\\x" + std::to_string(&file - files.data()) + ".wav";
            WriteFileBytes(named, ReadFileBytes(file));
            SoundBench bench;
            SoundBufferDesc desc{};
            const unsigned long handlesBefore = ReadProcessCounters().handles;
            void* result = bench.Load(Widen(named), desc);
            CHECK(ReadProcessCounters().handles == handlesBefore);
            if (FakeSoundBuffer* buffer = bench.directSound.BufferOf(result)) {
                CHECK(bench.hostLoads.empty());
                --buffer->references;
            } else {
                CHECK(bench.hostLoads.size() == 1);
            }
            CHECK(bench.directSound.LiveBuffers() == 0);
            CHECK(DeleteFileA(named.c_str()));  // closed again
        }
    }

    TEST_CASE("kept PNG findings as pictures: a picture or the host's method") {
        const std::vector<std::string> files = Findings("png");
        PluginBitmaps bitmaps;
        for (const std::string& file : files) {
            CAPTURE(file);
            PictureBench bench;
            const unsigned long handlesBefore = ReadProcessCounters().handles;
            const PictureBench::Load load = bench.LoadFile(file);
            CHECK(ReadProcessCounters().handles == handlesBefore);
            if (load.picture != nullptr) {
                CHECK(load.result == S_OK);
                CHECK(bench.calls.empty());
                CHECK(load.picture->Release() == 0);
            } else {
                CHECK(bench.calls.size() == 1);
            }
            CHECK(bitmaps.LiveBitmaps() == 0);
        }
    }
}
