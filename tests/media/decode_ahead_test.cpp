// Decode-ahead against the host's later requests: a file rewritten after its
// decode, a request while its decode runs, PCM nobody asks for, one core.
#include <doctest/doctest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/plugin_watch.h"
#include "media/lookup/folder_snapshot.h"
#include "media/ahead/decode_ahead.h"
#include "tests/media/decode_ahead_fixture.h"
#include "tests/media/sound_fakes.h"

// Plays a host that loads keysounds from a chart folder and checks that decode-ahead never changes
// what it gets. MakeChartFolder leaves the folder with a listing that is kept, so the first load
// from it can start workers on the other files. UnlistedAnswer gives the answer to compare with,
// decoded on the host's thread alone. The WorkerWatch is made on the host's thread before any
// load, and its counts tell whether an answer came from a worker's PCM or from a decode of the
// host's own.
BENCH_SCENARIO(decode_ahead);

namespace {

std::vector<std::uint8_t> Media(const char* name) { return ReadFileBytes(SoundMedia(name)); }

// Zeros after the last page, which the decoder reads past.
std::vector<std::uint8_t> Padded(std::vector<std::uint8_t> bytes, std::size_t size) {
    // `size` must not be below the length of `bytes`, or resize would cut the stream. The caller
    // adds 1000 to the longer of its two files, so each gets 1000 zeros at least.
    bytes.resize(size, 0);
    return bytes;
}

}  // namespace

TEST_SUITE("decode_ahead") {
    TEST_CASE("a file rewritten between its decode ahead and its request is decoded again: the new file answers") {
        const std::vector<std::uint8_t> stereo = Media("stereo44k.ogg");
        const std::vector<std::uint8_t> mono = Media("mono22k.ogg");
        const std::size_t padded = std::max(stereo.size(), mono.size()) + 1000;
        // Each row leaves something else to tell the old file by: with the write time put back it
        // is the size, and with both streams padded to one size it is the write time.
        const std::vector<Rewrite> rewrites = {
            {"another stream", L"w_other", stereo, mono, false},
            {"another stream, the old write time", L"w_size", stereo, mono, true},
            {"another stream of the same size", L"w_time", Padded(stereo, padded), Padded(mono, padded), false},
            {"the same bytes, a later write time", L"w_again", stereo, stereo, false},
        };
        const WorkerWatch watch;
        const int threads = ThreadCount();
        SoundBench bench;
        std::vector<ChartFile> files = {{L"t.ogg", mono}, {L"u.ogg", Media("long.ogg")}};
        std::vector<SoundAnswer> expected;
        for (const Rewrite& r : rewrites) {
            files.push_back({r.name + L".ogg", r.before});
            expected.push_back(UnlistedAnswer(bench, r.after));
        }
        const SoundAnswer untouched = UnlistedAnswer(bench, Media("long.ogg"));
        const std::wstring folder = MakeChartFolder("rewritten", files);

        CHECK(LoadSound(bench, folder + L"\\t.wav").kind == 1);
        // A decode still to come would read the new bytes and be right without any check of its
        // age, so nothing is rewritten before the workers are through. No worker closes t.ogg: the
        // host decoded it to start the batch.
        REQUIRE(WorkersClosedAllBut(watch, files, L"t.ogg"));
        // The folder keeps its write time, so the old listing and its batch still stand. The
        // change can be noticed only from the file itself.
        RewriteInPlace(folder, rewrites, L".ogg");

        for (std::size_t i = 0; i < rewrites.size(); ++i) {
            CAPTURE(std::string(rewrites[i].what));
            const SoundAnswer answer = LoadSound(bench, folder + L"\\" + rewrites[i].name + L".wav");
            CHECK(answer == expected[i]);
            // The comparison alone proves nothing for w_again, whose old PCM equals the new. The
            // one open by the host shows that the worker's PCM was turned down.
            CHECK(watch.OpenedByHost(Ansi(rewrites[i].name + L".ogg")) == 1);
        }
        // The batch itself stood: what was not rewritten comes from it.
        CHECK(LoadSound(bench, folder + L"\\u.wav") == untouched);
        CHECK(watch.OpenedByHost("u.ogg") == 0);
        CHECK(WorkersEnded(threads));
    }

    TEST_CASE("a request for a keysound whose decode is under way waits for that decode and gets its PCM") {
        WorkerWatch watch;
        const int threads = ThreadCount();
        SoundBench bench;
        const std::vector<std::uint8_t> slow = Media("long.ogg");
        const SoundAnswer expected = UnlistedAnswer(bench, slow);
        REQUIRE(expected.kind == 1);
        const std::wstring folder = MakeChartFolder("under-way", {{L"t.ogg", Media("mono22k.ogg")}, {L"s.ogg", slow}});
        // The worker's PCM block: admitted, its decode under way.
        constexpr DWORD kStallMs = 1500;
        // Set before the first load, which is what starts the worker. The stall goes by the exact
        // size of the block, hence the answer worked out beforehand.
        watch.StallWorkerAllocation(BufferBytes(expected), kStallMs);
        CHECK(LoadSound(bench, folder + L"\\t.wav").kind == 1);
        // Without this wait the request could come before the worker has reached its PCM block,
        // and the case would not test a decode under way.
        REQUIRE(WaitFor([&] { return watch.Stalling(); }, 5000));
        CHECK(LoadSound(bench, folder + L"\\s.wav") == expected);
        // It waited: its answer came after the worker's decode went on.
        CHECK(watch.StallEnded());
        CHECK(watch.OpenedByWorkers("s.ogg") == 1);
        CHECK(watch.OpenedByHost("s.ogg") == 0);
        CHECK(WorkersEnded(threads));
    }

    TEST_CASE("PCM decoded ahead that nobody asks for is freed once the folder goes unused, and the workers end") {
        PluginHeap heap;
        // The folder goes unused when the plug-in's clock says so.
        PluginClock clock;
        const WorkerWatch watch;
        const int threads = ThreadCount();
        SoundBench bench;
        std::vector<ChartFile> files = {{L"t.ogg", Media("mono22k.ogg")}};
        for (int i = 0; i < 5; ++i) files.push_back({L"n" + std::to_wstring(i) + L".ogg", Media("long.ogg")});
        const std::wstring folder = MakeChartFolder("never-asked", files);
        const std::uint32_t pcmBytes = BufferBytes(UnlistedAnswer(bench, Media("long.ogg")));
        // Taken after the unlisted load, so that whatever that load leaves allocated is part of
        // the baseline and not taken for PCM decoded ahead.
        const std::size_t before = heap.LiveBytes();
        CHECK(LoadSound(bench, folder + L"\\t.wav").kind == 1);
        REQUIRE(WaitFor(
            [&] {
                int decoded = 0;
                for (int i = 0; i < 5; ++i) decoded += watch.ClosedByWorkers("n" + std::to_string(i) + ".ogg");
                return decoded == 5;
            },
            5000));
        CHECK(heap.LiveBytes() >= before + 5 * pcmBytes);
        // Kept while a request may still come, however long the machine
        // took so far: a worker stays to free it.
        Sleep(500);
        CHECK(ThreadCount() > threads);
        CHECK(heap.LiveBytes() >= before + 5 * pcmBytes);
        // One millisecond past the limit on the plug-in's clock, so the case need not sleep
        // through it.
        clock.Advance(FolderSnapshots::kUnusedMs + 1);
        CHECK(WorkersEnded(threads));
        // The folder's listing and the pool's own records stay.
        CHECK(heap.LiveBytes() < before + 64 * 1024);
    }

    TEST_CASE("on one core no worker starts and the host decodes every keysound itself") {
        const WorkerWatch watch;
        SoundBench bench;
        const std::vector<ChartFile> files = {{L"a.ogg", Media("stereo44k.ogg")},
                                              {L"b.ogg", Media("mono22k.ogg")},
                                              {L"c.ogg", Media("long.ogg")},
                                              {L"d.ogg", Media("stereo44k.ogg")}};
        std::vector<SoundAnswer> expected;
        // Worked out before the process is held to one core, and used again for the second half.
        for (const ChartFile& f : files) expected.push_back(UnlistedAnswer(bench, f.bytes));
        {
            const OneCore oneCore;
            // Counted with the bench already running, so that its threads are not taken for
            // workers.
            const int threads = ThreadCount();
            const std::wstring folder = MakeChartFolder("one-core", files);
            for (std::size_t i = 0; i < files.size(); ++i) {
                CAPTURE(i);
                const std::wstring name = files[i].name;
                // The host asks for the .wav name: a.ogg loses its last four characters and
                // becomes a.wav, which the lookup turns back into a.ogg.
                CHECK(LoadSound(bench, folder + L"\\" + name.substr(0, name.size() - 4) + L".wav") == expected[i]);
                CHECK(ThreadCount() <= threads);
            }
            Sleep(200);
            CHECK(ThreadCount() <= threads);
            // The count runs from the start of the watch and is not reset, so this has to be
            // checked before the second half lets workers run.
            CHECK(watch.OpensByWorkers() == 0);
        }
        // The same chart on the cores given back starts workers, where there
        // are two cores at least.
        if (DecodeAhead::WorkersWanted() > 0) {
            const int threads = ThreadCount();
            const std::wstring folder = MakeChartFolder("cores-back", files);
            CHECK(LoadSound(bench, folder + L"\\a.wav") == expected[0]);
            CHECK(WaitFor([&] { return watch.OpensByWorkers() > 0; }, 5000));
            // These requests may meet a decode that is finished, under way or not begun; the
            // answer has to be the same in each case.
            for (std::size_t i = 1; i < files.size(); ++i) {
                const std::wstring name = files[i].name;
                CHECK(LoadSound(bench, folder + L"\\" + name.substr(0, name.size() - 4) + L".wav") == expected[i]);
            }
            CHECK(WorkersEnded(threads));
        }
    }
}
