// Fuzz inputs through the real hooks and the cross-built libraries the plug-in
// ships with. Every file under the folders of TERVANIX_FUZZ_CORPUS (Linux
// folders separated by ':'; without it, the kept findings) is loaded as a
// chart's keysound and as a picture, as the host calls the hooks, and each
// load ends in the host's own terms with the plug-in's heap, the process's
// handles, the DIB sections and the sound buffers where they were. A file
// under a folder named *_oom is an allocation-failure target's input: a 16-bit
// little-endian count, then the file; that allocation of the plug-in's heap
// fails during each load. (scripts/fuzz.sh replay checks the same inputs for
// memory errors and leaks under the sanitizers.) Then every folder of inputs
// is loaded once more as one chart's folder of keysounds, and once as one of
// pictures, so that decode-ahead's workers decode them as they would a chart's.
#include <doctest/doctest.h>

#include <windows.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/plugin_watch.h"
#include "media/lookup/folder_snapshot.h"
#include "media/ahead/decode_ahead.h"
#include "tests/media/decode_ahead_fixture.h"
#include "tests/media/picture_fixture.h"
#include "tests/media/sound_fakes.h"

// Decode-ahead on, as a player has it unless the ini turns it off.
BENCH_SCENARIO(fuzz_findings, .ini = "[Tervanix]\r\nSoundPrefetch=1\r\n");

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

namespace {

// A folder of inputs as a chart's keysounds k00000.ogg, k00001.ogg...: the
// host asks for each in turn, and once one is Ogg Vorbis, the workers decode
// the others ahead of it. The same for pictures, p00000.png...: once one is a
// PNG the hook decodes.
struct CorpusChart {
    std::wstring folder;
    std::vector<std::wstring> names;
};

std::vector<CorpusChart> MakeCorpusCharts(const std::vector<Input>& inputs, const wchar_t* prefix = L"k",
                                          const wchar_t* extension = L".ogg",
                                          const char* folderPrefix = "corpus-chart-") {
    std::vector<std::pair<std::string, std::vector<ChartFile>>> folders;
    for (const Input& input : inputs) {
        const std::string folder = input.path.substr(0, input.path.find_last_of('\\'));
        if (folders.empty() || folders.back().first != folder) folders.push_back({folder, {}});
        std::vector<std::uint8_t> bytes = ReadFileBytes(input.path);
        // The count names an allocation of the decode on the host's thread:
        // not one here.
        if (input.allocationFailure) {
            if (bytes.size() < 2) continue;
            bytes.erase(bytes.begin(), bytes.begin() + 2);
        }
        wchar_t name[16];
        std::swprintf(name, 16, L"%ls%05zu", prefix, folders.back().second.size());
        folders.back().second.push_back({std::wstring(name) + extension, std::move(bytes)});
    }
    std::vector<CorpusChart> charts;
    for (const auto& [folder, files] : folders) {
        CorpusChart chart;
        chart.folder = MakeChartFolder((folderPrefix + std::to_string(charts.size())).c_str(), files);
        for (const ChartFile& file : files) chart.names.push_back(file.name.substr(0, file.name.size() - 4));
        charts.push_back(std::move(chart));
    }
    return charts;
}

// The plug-in's state made alike before and after a chart: its clock past the
// time a listing or a batch is kept unused, then one lookup in a quiet folder
// whose one keysound is no Ogg Vorbis stream, which drops the chart's listing
// and batch and starts none.
class QuietFolder {
public:
    explicit QuietFolder(const char* name = "quiet") : folder_(Widen(FreshFolder(name))) {
        WriteFileBytes(Ansi(folder_ + L"\\q.ogg"), {});
        SettleFolder(folder_);
    }
    void Settle(PluginClock& clock) const {
        clock.Advance(FolderSnapshots::kUnusedMs + 1);
        SoundBench bench;
        SoundBufferDesc desc{};
        CHECK(reinterpret_cast<std::uintptr_t>(bench.Load(folder_ + L"\\q.wav", desc)) == kHostLoaderResult);
    }

private:
    std::wstring folder_;
};

struct ChartTally {
    std::size_t keysounds = 0, buffers = 0, hostLoads = 0, workerOpens = 0, retried = 0, largest = 0;
};

// What one chart's loads left behind, the workers ended.
struct ChartLeft {
    long blocks;
    long handles;
    int threads;
    int buffers;
    bool open;  // a keysound is still held open
    bool nothing() const { return blocks == 0 && handles == 0 && threads == 0 && buffers == 0 && !open; }
};

ChartLeft LoadCorpusChart(const CorpusChart& chart, const QuietFolder& quiet, PluginHeap& heap, PluginClock& clock,
                          ChartTally& tally) {
    quiet.Settle(clock);
    const std::size_t blocks = heap.LiveBlocks();
    const unsigned long handles = ReadProcessCounters().handles;
    const int threads = ThreadCount();
    int liveBuffers = 0;
    {
        const WorkerWatch watch;
        SoundBench bench;
        std::size_t handed = 0;
        for (const std::wstring& name : chart.names) {
            CAPTURE(Ansi(name));
            SoundBufferDesc desc{};
            void* result = bench.Load(chart.folder + L"\\" + name + L".wav", desc);
            if (FakeSoundBuffer* buffer = bench.directSound.BufferOf(result)) {
                CHECK(buffer->references == 1);
                --buffer->references;  // the host's, released in its own time
                ++handed;
            } else {
                // The keysound exists: every other answer is the host's loader's.
                CHECK(reinterpret_cast<std::uintptr_t>(result) == kHostLoaderResult);
            }
        }
        CHECK(bench.hostLoads.size() == chart.names.size() - handed);
        tally.keysounds += chart.names.size();
        tally.buffers += handed;
        tally.hostLoads += chart.names.size() - handed;
        tally.largest = std::max(tally.largest, handed);
        tally.workerOpens += static_cast<std::size_t>(watch.OpensByWorkers());
        CHECK(WorkersEnded(threads));
        liveBuffers = bench.directSound.LiveBuffers();
    }
    quiet.Settle(clock);
    bool open = false;
    for (const std::wstring& name : chart.names)
        open = open || !FileClosed(Ansi(chart.folder + L"\\" + name + L".ogg"));
    return {static_cast<long>(heap.LiveBlocks()) - static_cast<long>(blocks),
            static_cast<long>(ReadProcessCounters().handles) - static_cast<long>(handles), ThreadCount() - threads,
            liveBuffers, open};
}

}  // namespace

TEST_SUITE("fuzz_findings") {
    TEST_CASE("every folder of inputs as one chart's keysounds, decoded ahead: the host's terms, and all flat") {
        std::vector<Input> inputs;
        for (const std::string& folder : CorpusFolders()) Collect(folder, EndsWith(folder, "_oom"), inputs);
        REQUIRE(!inputs.empty());
        const std::vector<CorpusChart> charts = MakeCorpusCharts(inputs);

        PluginHeap heap;
        PluginClock clock;
        const QuietFolder quiet;
        ChartTally tally;
        bool flat = true;
        for (const CorpusChart& chart : charts) {
            CAPTURE(Ansi(chart.folder));
            ChartLeft left = LoadCorpusChart(chart, quiet, heap, clock, tally);
            // The first exception of a kind may settle the C++ runtime: a
            // second load of the chart (its folder changed, so that a new
            // batch starts) must leave nothing.
            if (!left.nothing()) {
                ++tally.retried;
                SettleFolder(chart.folder);
                ChartTally ignored;
                left = LoadCorpusChart(chart, quiet, heap, clock, ignored);
            }
            CHECK(left.blocks == 0);
            CHECK(left.handles == 0);
            CHECK(left.threads == 0);
            CHECK(left.buffers == 0);
            CHECK(!left.open);
            flat = left.nothing() && flat;
        }
        // A chart of many Ogg Vorbis keysounds has workers open some of them,
        // however busy the machine.
        if (DecodeAhead::WorkersWanted() > 0 && tally.largest >= 16) CHECK(tally.workerOpens > 0);
        std::printf("replayed %zu folders as charts: %zu keysounds, %zu buffers, %zu to the host's loader, %zu "
                    "files opened by workers; %zu charts loaded twice; heap blocks, handles, threads and open "
                    "files %s\n",
                    charts.size(), tally.keysounds, tally.buffers, tally.hostLoads, tally.workerOpens, tally.retried,
                    flat ? "flat" : "NOT flat");
    }
}

namespace {

struct PictureChartTally {
    std::size_t pictures = 0, made = 0, hostMethods = 0, workerOpens = 0, retried = 0, largest = 0;
};

// What one chart of pictures left behind, the workers ended.
struct PictureChartLeft {
    long blocks;
    long handles;
    int threads;
    std::size_t bitmaps;
    bool open;  // a picture is still held open
    bool nothing() const { return blocks == 0 && handles == 0 && threads == 0 && bitmaps == 0 && !open; }
};

PictureChartLeft LoadPictureChart(const CorpusChart& chart, const QuietFolder& quiet, PluginHeap& heap,
                                  const PluginBitmaps& bitmaps, PluginClock& clock, PictureChartTally& tally) {
    quiet.Settle(clock);
    const std::size_t blocks = heap.LiveBlocks();
    const unsigned long handles = ReadProcessCounters().handles;
    const int threads = ThreadCount();
    {
        const WorkerWatch watch;
        PictureBench bench;
        std::size_t made = 0;
        for (const std::wstring& name : chart.names) {
            CAPTURE(Ansi(name));
            const PictureBench::Load load = bench.LoadFile(chart.folder + L"\\" + name + L".png");
            if (load.picture != nullptr) {
                CHECK(load.result == S_OK);
                CHECK(load.picture->Release() == 0);
                ++made;
            } else {
                // Every other answer is the host's method's.
                CHECK(load.result == kHostPictureResult);
            }
        }
        CHECK(bench.calls.size() == chart.names.size() - made);
        tally.pictures += chart.names.size();
        tally.made += made;
        tally.hostMethods += chart.names.size() - made;
        tally.largest = std::max(tally.largest, made);
        tally.workerOpens += static_cast<std::size_t>(watch.OpensByWorkers());
        CHECK(WorkersEnded(threads));
    }
    quiet.Settle(clock);
    bool open = false;
    for (const std::wstring& name : chart.names)
        open = open || !FileClosed(Ansi(chart.folder + L"\\" + name + L".png"));
    return {static_cast<long>(heap.LiveBlocks()) - static_cast<long>(blocks),
            static_cast<long>(ReadProcessCounters().handles) - static_cast<long>(handles), ThreadCount() - threads,
            bitmaps.LiveBitmaps(), open};
}

}  // namespace

TEST_SUITE("fuzz_findings") {
    TEST_CASE("every folder of inputs as one chart's pictures, decoded ahead: the host's terms, and all flat") {
        std::vector<Input> inputs;
        for (const std::string& folder : CorpusFolders()) Collect(folder, EndsWith(folder, "_oom"), inputs);
        REQUIRE(!inputs.empty());
        const std::vector<CorpusChart> charts = MakeCorpusCharts(inputs, L"p", L".png", "picture-chart-");

        PluginHeap heap;
        PluginBitmaps bitmaps;
        PluginClock clock;
        const QuietFolder quiet("quiet-pictures");
        PictureChartTally tally;
        bool flat = true;
        for (const CorpusChart& chart : charts) {
            CAPTURE(Ansi(chart.folder));
            PictureChartLeft left = LoadPictureChart(chart, quiet, heap, bitmaps, clock, tally);
            // As for keysounds: a second load of the chart must leave nothing.
            if (!left.nothing()) {
                ++tally.retried;
                SettleFolder(chart.folder);
                PictureChartTally ignored;
                left = LoadPictureChart(chart, quiet, heap, bitmaps, clock, ignored);
            }
            CHECK(left.blocks == 0);
            CHECK(left.handles == 0);
            CHECK(left.threads == 0);
            CHECK(left.bitmaps == 0);
            CHECK(!left.open);
            flat = left.nothing() && flat;
        }
        if (DecodeAhead::WorkersWanted() > 0 && tally.largest >= 16) CHECK(tally.workerOpens > 0);
        std::printf("replayed %zu folders as charts of pictures: %zu pictures, %zu made by the plug-in, %zu to the "
                    "host's method, %zu files opened by workers; %zu charts loaded twice; heap blocks, handles, "
                    "threads, DIB sections and open files %s\n",
                    charts.size(), tally.pictures, tally.made, tally.hostMethods, tally.workerOpens, tally.retried,
                    flat ? "flat" : "NOT flat");
    }
}
