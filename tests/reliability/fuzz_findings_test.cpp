// Fuzz inputs through the real hooks and the cross-built libraries the plug-in
// ships with. Every file under the folders of TERVANIX_FUZZ_CORPUS (Linux
// folders separated by ':'; without it, the kept findings) is loaded as a
// chart's keysound and as a picture, as the host calls the hooks, and each
// load ends in the host's own terms with the plug-in's heap, the process's
// handles, the DIB sections and the sound buffers where they were. A file
// under a folder named *_oom is an allocation-failure target's input: a 16-bit
// little-endian count, then the file; that allocation of the plug-in's heap
// fails during each load. (scripts/fuzz.sh replay checks the same inputs for
// memory errors and leaks under the sanitizers.)
#include <doctest/doctest.h>

#include <windows.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/plugin_watch.h"
#include "tests/media/decode_ahead_fixture.h"
#include "tests/media/picture_fixture.h"
#include "tests/media/sound_fakes.h"

BENCH_SCENARIO(fuzz_findings);

namespace {

struct Input {
    std::string path;
    bool allocationFailure;
};

bool EndsWith(const std::string& text, const char* tail) {
    const std::string t(tail);
    return text.size() >= t.size() && text.compare(text.size() - t.size(), t.size(), t) == 0;
}

void Collect(const std::string& folder, bool allocationFailure, std::vector<Input>& inputs) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        if (name[0] == '.') continue;
        const std::string path = folder + "\\" + name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            Collect(path, allocationFailure || EndsWith(name, "_oom"), inputs);
        } else {
            inputs.push_back({path, allocationFailure});
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

std::vector<std::string> CorpusFolders() {
    const char* list = std::getenv("TERVANIX_FUZZ_CORPUS");
    const std::string text = list != nullptr && *list != 0 ? list : TERVANIX_FUZZ_REGRESSIONS;
    std::vector<std::string> folders;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        const std::size_t end = std::min(text.find(':', begin), text.size());
        if (end > begin) folders.push_back(WinePath(text.substr(begin, end - begin)));
        begin = end + 1;
    }
    return folders;
}

// What one load left behind.
struct Left {
    long blocks;
    long handles;
    std::size_t bitmaps;
    int buffers;
    bool open;  // the file is still held open
    bool nothing() const { return blocks == 0 && handles == 0 && bitmaps == 0 && buffers == 0 && !open; }
};

struct Tally {
    std::size_t buffers = 0, hostLoads = 0, noResult = 0, pictures = 0, hostMethods = 0, retried = 0;
};

class Replay {
public:
    Replay(const std::string& file, std::size_t failing, PluginHeap& heap, const PluginBitmaps& bitmaps)
        : file_(file), failing_(failing), heap_(heap), bitmaps_(bitmaps) {}

    // The host's load of the keysound x.wav, which is the file itself.
    Left Sound(Tally& tally) {
        SoundBench bench;
        SoundBufferDesc desc{};
        const std::size_t blocksBefore = heap_.LiveBlocks();
        const unsigned long handlesBefore = ReadProcessCounters().handles;
        Arm();
        void* result = bench.Load(Widen(file_), desc);
        heap_.ClearFailure();
        if (FakeSoundBuffer* buffer = bench.directSound.BufferOf(result)) {
            CHECK(bench.hostLoads.empty());
            CHECK(buffer->references == 1);
            --buffer->references;  // the host's, released in its own time
            ++tally.buffers;
        } else if (result == nullptr && failing_ != 0) {
            // No memory for the lookup of the file's name: as if no file
            // existed, which the host survives.
            CHECK(bench.hostLoads.empty());
            ++tally.noResult;
        } else {
            // Every failure reaches the host's loader, with the host's own answer.
            CHECK(bench.hostLoads.size() == 1);
            CHECK(reinterpret_cast<std::uintptr_t>(result) == kHostLoaderResult);
            ++tally.hostLoads;
        }
        return {Delta(heap_.LiveBlocks(), blocksBefore), Delta(ReadProcessCounters().handles, handlesBefore), 0,
                bench.directSound.LiveBuffers(), !FileClosed(file_)};
    }

    // The host's picture load of the same file.
    Left Picture(Tally& tally) {
        PictureBench bench;
        const std::size_t blocksBefore = heap_.LiveBlocks();
        const unsigned long handlesBefore = ReadProcessCounters().handles;
        Arm();
        const PictureBench::Load load = bench.LoadFile(file_);
        heap_.ClearFailure();
        if (load.picture != nullptr) {
            CHECK(load.result == S_OK);
            CHECK(bench.calls.empty());
            CHECK(load.picture->Release() == 0);
            ++tally.pictures;
        } else {
            CHECK(bench.calls.size() == 1);
            CHECK(load.result == kHostPictureResult);
            ++tally.hostMethods;
        }
        return {Delta(heap_.LiveBlocks(), blocksBefore), Delta(ReadProcessCounters().handles, handlesBefore),
                bitmaps_.LiveBitmaps(), 0, !FileClosed(file_)};
    }

private:
    static long Delta(std::size_t now, std::size_t before) {
        return static_cast<long>(now) - static_cast<long>(before);
    }
    void Arm() {
        if (failing_ != 0) heap_.FailOrdinal(failing_);
    }

    const std::string& file_;
    std::size_t failing_;
    PluginHeap& heap_;
    const PluginBitmaps& bitmaps_;
};

// The first run of a failure path may settle the C++ runtime (its unwinder
// sorts its tables at the first exception of a kind): what a second load still
// leaves behind is the plug-in's.
template <typename Load>
bool NothingLeft(Load load, Tally& tally) {
    Left left = load(tally);
    if (!left.nothing()) {
        ++tally.retried;
        Tally ignored;
        left = load(ignored);
    }
    CHECK(left.blocks == 0);
    CHECK(left.handles == 0);
    CHECK(left.bitmaps == 0);
    CHECK(left.buffers == 0);
    CHECK(!left.open);
    return left.nothing();
}

}  // namespace

TEST_SUITE("fuzz_findings") {
    TEST_CASE("every input as a keysound and as a picture: the host's terms, and nothing left behind") {
        std::vector<Input> inputs;
        const std::vector<std::string> folders = CorpusFolders();
        for (const std::string& folder : folders) Collect(folder, EndsWith(folder, "_oom"), inputs);
        REQUIRE(!inputs.empty());

        PluginHeap heap;
        PluginBitmaps bitmaps;
        // What the plug-in keeps between loads (the folder's listing, the
        // pool's record of it) is made here, before the first input, and
        // never expires during the replay: a load that took long must not
        // find it dropped, and count its blocks as the load's own.
        const PluginClock clock;
        const std::string folder = FreshFolder("replay");
        // Under the chart's own .wav name, so that the plug-in opens it first.
        const std::string file = folder + "\\x.wav";
        WriteFileBytes(file, {});
        SettleFolder(Widen(folder));
        {
            SoundBench bench;
            SoundBufferDesc desc{};
            REQUIRE(bench.Load(Widen(folder + "\\none.wav"), desc) == nullptr);
        }
        Tally tally;
        bool flat = true;
        for (const Input& input : inputs) {
            CAPTURE(input.path);
            std::vector<std::uint8_t> bytes = ReadFileBytes(input.path);
            std::size_t failing = 0;
            if (input.allocationFailure) {
                if (bytes.size() < 2) continue;
                failing = bytes[0] | std::size_t{bytes[1]} << 8;
                bytes.erase(bytes.begin(), bytes.begin() + 2);
            }
            CAPTURE(failing);
            WriteFileBytes(file, bytes);
            Replay replay(file, failing, heap, bitmaps);
            flat = NothingLeft([&](Tally& t) { return replay.Sound(t); }, tally) && flat;
            flat = NothingLeft([&](Tally& t) { return replay.Picture(t); }, tally) && flat;
        }
        std::printf("replayed %zu files: %zu keysound buffers, %zu to the host's loader, %zu without a result "
                    "(no memory to look the name up), %zu pictures, %zu to the host's method; %zu loads run twice; "
                    "heap blocks, handles, DIB sections and buffers %s\n",
                    inputs.size(), tally.buffers, tally.hostLoads, tally.noResult, tally.pictures, tally.hostMethods,
                    tally.retried, flat ? "flat" : "NOT flat");
    }
}
