// A chart-sized load, round after round: 1296 keysounds, 1296 BGA slots, 1296
// pictures and, with BGAMovie on, 1296 movie slots ended by the host's stop-all. From the second round on, the process's private bytes,
// handles and GDI objects, the plug-in's own heap and its bitmaps stay where
// they are.
// scripts/soak.sh runs ten rounds; the normal test run three.
#include <doctest/doctest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench.h"
#include "tests/media/bga_fixture.h"
#include "bench/plugin_watch.h"
#include "tests/reliability/soak_loads.h"

namespace {

void PrepareSoak() {
    InstallLoaderStandIn();
    PrepareMovieSlots();
}

int Rounds() {
    const char* text = std::getenv("TERVANIX_SOAK_ROUNDS");
    const int rounds = text != nullptr ? std::atoi(text) : 3;
    return rounds >= 3 ? rounds : 3;
}

// Heaps grow in steps and Wine keeps caches of its own: a little slack, far
// below one round's worth of any leak (a keysound's PCM alone is 22 KB).
constexpr std::size_t kPrivateSlack = 1u << 20;

}  // namespace

// The pictures come from two folders of a hundred files and more, of which a
// round asks for four: what workers have decoded ahead of the rest by the
// round's end is the machine's speed, not a leak. picture_ahead weighs the
// pool's memory after its batches expire.
BENCH_SCENARIO(soak_chart, .ini = "[Tervanix]\r\nBGAMovie=1\r\nPicturePrefetch=0\r\n", .prepare = &PrepareSoak);

TEST_SUITE("soak_chart") {
    TEST_CASE("a chart's loads, round after round, leave the process as the second round left it") {
        PluginHeap heap;
        PluginBitmaps bitmaps;
        // What the plug-in keeps between loads (its folders' listings) is
        // dropped when the clock says a folder went unused: held still, each
        // round ends with the same kept, however long the rounds took.
        const PluginClock clock;
        const int rounds = Rounds();
        std::vector<ProcessCounters> counters;
        std::vector<std::size_t> blocks;
        std::vector<std::size_t> liveBitmaps;
        for (int round = 1; round <= rounds; ++round) {
            const DWORD start = GetTickCount();
            LoadChartKeysounds();
            LoadChartBgaSlots();
            LoadChartPictures();
            LoadChartMovieSlots();
            counters.push_back(ReadProcessCounters());
            blocks.push_back(heap.LiveBlocks());
            liveBitmaps.push_back(bitmaps.LiveBitmaps());
            const ProcessCounters& c = counters.back();
            std::printf("round %2d: private bytes %zu, handles %lu, GDI objects %lu, plug-in bitmaps %zu, "
                        "plug-in heap blocks %zu (%lu ms)\n",
                        round, c.privateBytes, c.handles, c.gdiObjects, liveBitmaps.back(), blocks.back(),
                        GetTickCount() - start);
            std::fflush(stdout);
        }
        for (int round = 3; round <= rounds; ++round) {
            CAPTURE(round);
            const ProcessCounters& second = counters[1];
            const ProcessCounters& now = counters[static_cast<std::size_t>(round - 1)];
            CHECK(now.handles == second.handles);
            CHECK(now.gdiObjects == second.gdiObjects);
            CHECK(now.privateBytes <= second.privateBytes + kPrivateSlack);
            CHECK(blocks[static_cast<std::size_t>(round - 1)] == blocks[1]);
            CHECK(liveBitmaps[static_cast<std::size_t>(round - 1)] == 0);
        }
    }
}
