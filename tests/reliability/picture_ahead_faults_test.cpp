// Pictures decoded ahead while allocations fail: any one allocation of a BGA
// folder's loads failing, on the host's thread or a worker's, leaves nothing
// behind.
#include <doctest/doctest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/plugin_watch.h"
#include "media/ahead/decode_ahead.h"
#include "media/lookup/folder_snapshot.h"
#include "tests/media/decode_ahead_fixture.h"
#include "tests/media/picture_fixture.h"
#include "tests/media/sound_fakes.h"

BENCH_SCENARIO(picture_ahead_faults);

namespace {

std::vector<std::uint8_t> Media(const char* name) { return ReadFileBytes(PictureMedia(name)); }

struct FolderOutcome {
    bool failed = false;
    int pictures = 0;  // answered by the plug-in
    int hostAnswers = 0;
    bool answersKnown = true;
    bool decodedAhead = false;
    int againPictures = 0;
    bool workersEnded = false;
    std::size_t blocks = 0;
    std::size_t handles = 0;
    std::size_t liveBitmaps = 0;
};

// The folder's pictures loaded with allocation `failOrdinal` failing (0:
// none), then, the folder changed, once more with nothing failing: the new
// listing's batch replaces whatever the failure left, and every picture is
// asked for, so that the workers end at once. Before the second picture
// a worker that runs is given the time to begin (open a file): on two busy
// cores the host would otherwise ask for all of them before a worker was
// given the processor. `workerBegins`: one must (for the folder's first
// loads only: within two seconds of its pictures all being asked for, a
// folder may decode none ahead, and a failure may end the batch first).
FolderOutcome LoadFolder(const std::wstring& folder, const std::vector<std::wstring>& names, PluginHeap& heap,
                         const PluginBitmaps& bitmaps, std::size_t failOrdinal, bool workerBegins = false) {
    SettleFolder(folder);
    const WorkerWatch watch;
    PictureBench bench;
    // The listing, made by a load that decodes nothing.
    CHECK(LoadPicture(bench, folder + L"\\none.png").result == kHostPictureResult);
    const int threads = ThreadCount();
    FolderOutcome o;
    if (failOrdinal != 0) heap.FailOrdinal(failOrdinal);
    for (const std::wstring& name : names) {
        if (&name == &names[1] && DecodeAhead::WorkersWanted() > 0) {
            const bool begun =
                WaitFor([&] { return watch.OpensByWorkers() > 0 || (!workerBegins && ThreadCount() <= threads); },
                        10'000);
            if (workerBegins) CHECK(begun);
        }
        const PictureAnswer a = LoadPicture(bench, folder + L"\\" + name);
        if (a.result == S_OK && a.hostCalls == 0) {
            ++o.pictures;
        } else if (a.result == kHostPictureResult && a.hostCalls == 1) {
            ++o.hostAnswers;
        } else {
            o.answersKnown = false;
        }
    }
    o.failed = heap.Failed();
    heap.ClearFailure();
    o.decodedAhead = watch.OpensByWorkers() > 0;
    SettleFolder(folder);
    for (const std::wstring& name : names) {
        o.againPictures += LoadPicture(bench, folder + L"\\" + name).result == S_OK ? 1 : 0;
    }
    o.workersEnded = WorkersEnded(threads);
    {
        // The lookup's listings as a later chart finds them, whatever the
        // machine's speed: past the time the folder's pictures all asked
        // for decline it, its listing is looked up again and the others go.
        PluginClock clock;
        clock.Advance(FolderSnapshots::kUnusedMs + 1);
        CHECK(LoadPicture(bench, folder + L"\\none.png").result == kHostPictureResult);
    }
    o.blocks = heap.LiveBlocks();
    o.handles = ReadProcessCounters().handles;
    o.liveBitmaps = bitmaps.LiveBitmaps();
    return o;
}

}  // namespace

TEST_SUITE("picture_ahead_faults") {
    TEST_CASE(
        "with picture decode-ahead, any one allocation of a folder's loads failing, on any thread, leaves nothing") {
        // The workers' allocations count as the host thread's do: the
        // ordinal may fall in the folder's listing, the batch, a worker's
        // decode or the host's take of its rows.
        PluginHeap heap;
        const PluginBitmaps bitmaps;
        const std::wstring folder = MakeChartFolder("picture-allocations", {{L"a.png", Media("rgba8.png")},
                                                                            {L"b.png", Media("palette-trns.png")},
                                                                            {L"c.bmp", Media("png-named.bmp")}});
        const std::vector<std::wstring> names = {L"a.png", L"b.png", L"c.bmp"};
        {
            const FolderOutcome o = LoadFolder(folder, names, heap, bitmaps, 0, true);
            REQUIRE(o.pictures == 3);
            REQUIRE(o.decodedAhead == (DecodeAhead::WorkersWanted() > 0));
            CHECK(o.workersEnded);
        }
        // The first sweep only settles the C++ runtime: the first exception
        // thrown through libpng on a thread allocates its unwinder's tables
        // once. The second must leave nothing.
        int failures = 0;
        int decodedAhead = 0;
        for (int sweep = 0; sweep < 2; ++sweep) {
            CAPTURE(sweep);
            const FolderOutcome clean = LoadFolder(folder, names, heap, bitmaps, 0);
            failures = 0;
            decodedAhead = 0;
            for (std::size_t ordinal = 1;; ++ordinal) {
                CAPTURE(ordinal);
                const FolderOutcome o = LoadFolder(folder, names, heap, bitmaps, ordinal);
                if (!o.failed) break;  // past the folder's last allocation
                ++failures;
                decodedAhead += o.decodedAhead ? 1 : 0;
                CHECK(o.answersKnown);
                CHECK(o.pictures + o.hostAnswers == 3);
                CHECK(o.againPictures == 3);
                CHECK(o.workersEnded);
                CHECK(o.liveBitmaps == 0);
                if (sweep == 1) {
                    // Nothing left on any thread: a worker that met a libpng
                    // error gives its C++ runtime's exception state back as
                    // its thread ends.
                    CHECK(o.blocks == clean.blocks);
                    CHECK(o.handles == clean.handles);
                }
            }
        }
        CHECK(failures >= 10);
        if (DecodeAhead::WorkersWanted() > 0) CHECK(decodedAhead > 0);
    }
}
