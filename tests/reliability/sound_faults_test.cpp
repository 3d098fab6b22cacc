// Each step of a keysound's load that can fail fails in turn: the host's own
// loader takes over with the hook's own arguments, every buffer reference the
// plug-in took is released, and no block, handle or open file stays behind.
#include <doctest/doctest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <string>

#include "bench/bench.h"
#include "tests/media/decode_ahead_fixture.h"
#include "tests/media/sound_fakes.h"
#include "bench/plugin_watch.h"
#include "media/ahead/decode_ahead.h"
#include "media/sound/decode_arena.h"

// Each picture load here is weighed alone: nothing of it may stay behind,
// which pictures decoded ahead for the rest of the folder would. The sweep
// with picture workers running is picture_ahead_faults'.
BENCH_SCENARIO(fault_injection, .ini = "[Tervanix]\r\nPicturePrefetch=0\r\n");

namespace {

constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000E);  // DSERR_OUTOFMEMORY
constexpr HRESULT kBufferLost = static_cast<HRESULT>(0x88780096);   // DSERR_BUFFERLOST

struct Keysound {
    std::string folder;
    std::wstring named;  // the chart's .wav name; only the file found exists
    std::string found;
};

// The files a keysound is swept in: each decoder's.
struct KeysoundFile {
    const char* what;
    const char* media;  // of the build's sound media
    const char* stored;
    std::uint32_t pcmBytes;
};
const KeysoundFile kKeysoundFiles[] = {
    {"Ogg Vorbis", "mono22k.ogg", "x.ogg", 11025 * 2},
    {"FLAC", "flac\\flac-8bit-mono-8k.flac", "x.flac", 3200 * 2},
    {"WAV (MS-ADPCM)", "wav\\ms-sox-mono-11k.wav", "x.wav", 9 * 500 * 2},
};

// Settled, and its listing made by a lookup that decodes nothing: kept from
// here on, not made by whichever load of a sweep comes two seconds after the
// write and counted as that load's.
Keysound MakeKeysound(const std::string& name, const KeysoundFile& file) {
    Keysound k{FreshFolder(name.c_str()), {}, {}};
    k.found = k.folder + "\\" + file.stored;
    WriteFileBytes(k.found, ReadFileBytes(SoundMedia(file.media)));
    k.named = Widen(k.folder + "\\x.wav");
    SettleFolder(Widen(k.folder));
    SoundBench bench;
    SoundBufferDesc none{};
    REQUIRE(bench.Load(Widen(k.folder + "\\none.wav"), none) == nullptr);
    return k;
}

// What one load left: the result, and what outlived it.
struct Outcome {
    std::uintptr_t result;
    std::size_t hostLoads;
    int liveBuffers;
    long blocksLeft;
    long handlesLeft;
    bool fileClosed;
};

Outcome LoadOnce(const Keysound& k, PluginHeap& heap, const std::function<void(SoundBench&)>& setUp) {
    SoundBench bench;
    if (setUp) setUp(bench);
    SoundBufferDesc desc;
    std::memset(&desc, 0x5A, sizeof desc);
    const std::size_t blocksBefore = heap.LiveBlocks();
    const ProcessCounters before = ReadProcessCounters();
    void* result = bench.Load(k.named, desc);
    const ProcessCounters after = ReadProcessCounters();
    Outcome o{reinterpret_cast<std::uintptr_t>(result),
              bench.hostLoads.size(),
              bench.directSound.LiveBuffers(),
              static_cast<long>(heap.LiveBlocks()) - static_cast<long>(blocksBefore),
              static_cast<long>(after.handles) - static_cast<long>(before.handles),
              FileClosed(k.found)};
    if (FakeSoundBuffer* handed = bench.directSound.BufferOf(result)) {
        // The host's one reference, which it releases in its own time.
        CHECK(handed->references == 1);
        --handed->references;
    }
    return o;
}

// A chart's loads of a settled folder's keysounds, which the first one's
// decode-ahead serves, and what outlived them once the workers had ended.
// What the plug-in keeps between charts (the folder's listing, the pool's
// records) is the same at every chart's end.
struct ChartOutcome {
    bool failed = false;        // the armed allocation came
    bool decodedAhead = false;  // workers opened keysounds of the chart
    int handed = 0;             // buffers the host got
    int hostLoaderAnswers = 0;
    int againHanded = 0;  // buffers of the chart's second load, without a failure
    std::size_t hostLoads = 0;
    int liveBuffers = 0;
    bool answersKnown = true;  // each a buffer, the host's loader or no result
    bool workersEnded = false;
    // The plug-in's heap blocks and the process's handles at the end, each
    // chart's end alike.
    std::size_t blocks = 0;
    unsigned long handles = 0;
    bool filesClosed = true;
};

// The name a chart gives a keysound file: its own with .wav.
std::wstring ChartName(const std::wstring& file) { return file.substr(0, file.rfind(L'.')) + L".wav"; }

ChartOutcome LoadChart(const std::wstring& folder, const std::vector<std::wstring>& files, PluginHeap& heap,
                       std::size_t failOrdinal) {
    // A listing of its own for the chart (one whose keysounds have all been
    // asked for starts no decode-ahead again), made by a lookup that decodes
    // nothing, and kept as the chart's loads find it, before and after them.
    SettleFolder(folder);
    const WorkerWatch watch;
    SoundBench bench;
    SoundBufferDesc none{};
    CHECK(bench.Load(folder + L"\\none.wav", none) == nullptr);
    const int threads = ThreadCount();
    ChartOutcome o;
    if (failOrdinal != 0) heap.FailOrdinal(failOrdinal);
    for (const std::wstring& file : files) {
        // A chart without a failure waits for the workers to begin before its
        // second keysound: on two busy cores the host would otherwise ask for
        // all of them before a worker was given the processor.
        if (failOrdinal == 0 && &file == &files[1] && DecodeAhead::WorkersWanted() > 0) {
            CHECK(WaitFor([&] { return watch.OpensByWorkers() > 0; }, 10'000));
        }
        SoundBufferDesc desc;
        std::memset(&desc, 0x5A, sizeof desc);
        void* result = bench.Load(folder + L"\\" + ChartName(file), desc);
        if (FakeSoundBuffer* handed = bench.directSound.BufferOf(result)) {
            ++o.handed;
            o.answersKnown = o.answersKnown && handed->references == 1;
            --handed->references;
        } else if (reinterpret_cast<std::uintptr_t>(result) == kHostLoaderResult) {
            ++o.hostLoaderAnswers;
        } else {
            o.answersKnown = o.answersKnown && result == nullptr;
        }
    }
    o.failed = heap.Failed();
    heap.ClearFailure();
    o.decodedAhead = watch.OpensByWorkers() > 0;
    o.hostLoads = bench.hostLoads.size();
    // The folder changed and its chart loaded once more: the new listing's
    // batch replaces the old one at its first keysound, with whatever PCM a
    // failed request left in it, and the chart asks for all its others, so
    // that the workers end at once (a batch with PCM nobody asks for would
    // keep one until it expires).
    SettleFolder(folder);
    for (const std::wstring& file : files) {
        SoundBufferDesc desc{};
        FakeSoundBuffer* buffer = bench.directSound.BufferOf(bench.Load(folder + L"\\" + ChartName(file), desc));
        o.againHanded += buffer != nullptr ? 1 : 0;
        if (buffer != nullptr) --buffer->references;
    }
    o.workersEnded = WorkersEnded(threads);
    CHECK(bench.Load(folder + L"\\none.wav", none) == nullptr);
    o.liveBuffers = bench.directSound.LiveBuffers();
    o.blocks = heap.LiveBlocks();
    o.handles = ReadProcessCounters().handles;
    for (const std::wstring& file : files) {
        o.filesClosed = o.filesClosed && FileClosed(Ansi(folder + L"\\" + file));
    }
    return o;
}

// Every allocation of a chart of three keysounds, `files` of `folder`, failing
// in turn, until the chart's loads make no more.
void SweepChartAllocations(const std::wstring& folder, const std::vector<std::wstring>& files, PluginHeap& heap) {
    {
        const ChartOutcome o = LoadChart(folder, files, heap, 0);
        REQUIRE(o.handed == 3);
        REQUIRE(o.decodedAhead == (DecodeAhead::WorkersWanted() > 0));
        CHECK(o.workersEnded);
    }
    // The first exception on a thread may settle the C++ runtime there.
    LoadChart(folder, files, heap, 1);
    const ChartOutcome clean = LoadChart(folder, files, heap, 0);
    int failures = 0;
    int decodedAhead = 0;
    for (std::size_t ordinal = 1;; ++ordinal) {
        CAPTURE(ordinal);
        const ChartOutcome o = LoadChart(folder, files, heap, ordinal);
        if (!o.failed) break;  // past the chart's last allocation
        ++failures;
        decodedAhead += o.decodedAhead ? 1 : 0;
        CHECK(o.answersKnown);
        CHECK(o.handed + o.hostLoaderAnswers <= 3);
        CHECK(o.hostLoads == static_cast<std::size_t>(o.hostLoaderAnswers));
        CHECK(o.againHanded == 3);
        CHECK(o.liveBuffers == 0);
        CHECK(o.workersEnded);
        CHECK(o.blocks == clean.blocks);
        CHECK(o.handles == clean.handles);
        CHECK(o.filesClosed);
    }
    CHECK(failures >= 10);
    // Decode-ahead ran within the sweep. How many of the chart's loads
    // found PCM ready depends on the cores and the machine's load: on two
    // busy cores a single worker fell behind the host in 60% of them.
    if (DecodeAhead::WorkersWanted() > 0) CHECK(decodedAhead > 0);
}

}  // namespace

TEST_SUITE("fault_injection") {
    TEST_CASE("every failing step of a keysound's decode ends in the host's loader, leaving nothing behind") {
        PluginHeap heap;
        // The folder's listing, made by the first load, lasts the whole sweep.
        const PluginClock clock;
        for (const KeysoundFile& file : kKeysoundFiles) {
            CAPTURE(file.what);
            const Keysound k = MakeKeysound(std::string("sound-steps-") + file.stored, file);
            // A first load settles the libraries and tells the size of the PCM block.
            std::uint32_t pcmBytes = 0;
            {
                const Outcome o = LoadOnce(k, heap, [&](SoundBench&) {});
                REQUIRE(o.hostLoads == 0);
                CHECK(o.blocksLeft == 0);
            }
            {
                SoundBench bench;
                SoundBufferDesc desc{};
                void* result = bench.Load(k.named, desc);
                REQUIRE(bench.directSound.BufferOf(result) != nullptr);
                pcmBytes = desc.bufferBytes;
                --bench.directSound.BufferOf(result)->references;
            }
            REQUIRE(pcmBytes == file.pcmBytes);

            struct Step {
                const char* what;
                std::function<void(SoundBench&)> setUp;
            };
            const Step steps[] = {
                {"the PCM block cannot be allocated", [&](SoundBench&) { heap.FailSize(pcmBytes); }},
                {"the decode's arena cannot be had",
                 [&](SoundBench&) { heap.FailSize(DecodeArena::ChunkAllocation()); }},
                {"CreateSoundBuffer fails", [](SoundBench& b) { b.directSound.createResult = kOutOfMemory; }},
                {"CreateSoundBuffer fails and still hands out a buffer",
                 [](SoundBench& b) {
                     b.directSound.createResult = kOutOfMemory;
                     b.directSound.bufferOnFailure = true;
                 }},
                {"WriteBuffer fails", [](SoundBench& b) { b.directSound.writeResult = kBufferLost; }},
            };
            for (const Step& step : steps) {
                CAPTURE(std::string(step.what));
                // The first run of a failure path may settle the C++ runtime
                // (its unwinder sorts its tables at the first exception): the
                // second must leave nothing.
                for (int run = 0; run < 2; ++run) {
                    CAPTURE(run);
                    const Outcome o = LoadOnce(k, heap, step.setUp);
                    CHECK(o.result == kHostLoaderResult);
                    CHECK(o.hostLoads == 1);
                    CHECK(o.liveBuffers == 0);
                    CHECK(o.fileClosed);
                    if (run == 1) {
                        CHECK(o.blocksLeft == 0);
                        CHECK(o.handlesLeft == 0);
                    }
                    heap.ClearFailure();
                }
            }
        }
    }

    TEST_CASE("any one allocation of a keysound's load failing ends in a buffer, the host's loader or no result") {
        // Those of libvorbis, libogg and libFLAC while the file is open too:
        // the libraries fail the open or the packet instead of crashing.
        PluginHeap heap;
        const PluginClock clock;
        for (const KeysoundFile& file : kKeysoundFiles) {
            CAPTURE(file.what);
            const Keysound k = MakeKeysound(std::string("sound-allocations-") + file.stored, file);
            LoadOnce(k, heap, {});
            // The first exception of the process settles the C++ runtime,
            // which keeps what it allocates: not a load's to give back.
            heap.FailOrdinal(1);
            LoadOnce(k, heap, {});
            heap.ClearFailure();
            int failures = 0;
            for (std::size_t ordinal = 1;; ++ordinal) {
                CAPTURE(ordinal);
                heap.FailOrdinal(ordinal);
                const Outcome o = LoadOnce(k, heap, {});
                if (!heap.Failed()) break;  // past the load's last allocation
                ++failures;
                const bool handed = o.hostLoads == 0 && o.result != 0;
                CHECK((o.result == kHostLoaderResult) == (o.hostLoads == 1));
                CHECK(o.liveBuffers == (handed ? 1 : 0));  // the host's own
                CHECK(o.blocksLeft == 0);
                CHECK(o.handlesLeft == 0);
                CHECK(o.fileClosed);
            }
            heap.ClearFailure();
            CHECK(failures >= 2);
        }
    }

    TEST_CASE(
        "with decode-ahead, any one allocation of a chart's loads failing, on any thread, leaves nothing behind") {
        // The workers' allocations count as the host thread's do: the
        // ordinal may fall in the folder's listing, the batch, a worker's
        // decode or the host's take of its PCM.
        PluginHeap heap;
        const std::vector<std::uint8_t> mono = ReadFileBytes(SoundMedia("mono22k.ogg"));
        const std::wstring folder = MakeChartFolder(
            "chart-allocations",
            {{L"a.ogg", mono}, {L"b.ogg", ReadFileBytes(SoundMedia("stereo44k.ogg"))}, {L"c.ogg", mono}});
        SweepChartAllocations(folder, {L"a.ogg", L"b.ogg", L"c.ogg"}, heap);
    }

    TEST_CASE("the same for a chart of WAV keysounds, one long Ogg Vorbis stream among them") {
        // While the host's thread decodes the long stream, the workers decode
        // the WAV after it, which takes them far less time.
        PluginHeap heap;
        const std::wstring folder =
            MakeChartFolder("wav-chart-allocations",
                            {{L"a.wav", ReadFileBytes(SoundMedia("wav\\ms-sox-mono-11k.wav"))},
                             {L"b.ogg", ReadFileBytes(SoundMedia("long.ogg"))},
                             {L"c.wav", ReadFileBytes(SoundMedia("wav\\ima-sox-stereo-44k.wav"))}});
        SweepChartAllocations(folder, {L"a.wav", L"b.ogg", L"c.wav"}, heap);
    }
}
