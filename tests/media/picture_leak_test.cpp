// A thousand loads leave nothing behind: every bitmap made is deleted with its
// picture or on the failure path, and the process's memory stays flat.
#include <doctest/doctest.h>

#include <vector>

#include "bench/bench.h"
#include "bench/plugin_watch.h"
#include "tests/media/picture_fixture.h"

// Memory is weighed around the host's own loads: what workers decode ahead
// for the rest of the folders meanwhile is the machine's speed, not a leak.
// picture_ahead weighs the pool's memory once its batches expire.
BENCH_SCENARIO(picture_leaks, .ini = "[Tervanix]\r\nPicturePrefetch=0\r\n");

namespace {

// Every load must end as the first did: a stream or handle left open would
// end in failures once the C runtime's table is full.
void LoadMany(PictureBench& bench, const std::vector<std::string>& paths, int rounds, HRESULT expected) {
    int unexpected = 0;
    for (int i = 0; i < rounds; ++i) {
        const PictureBench::Load load = bench.LoadFile(paths[i % paths.size()]);
        if (load.picture) load.picture->Release();
        unexpected += load.result != expected;
        bench.calls.clear();
    }
    CHECK(unexpected == 0);
}

}  // namespace

TEST_SUITE("picture_leaks") {
    TEST_CASE("a thousand loads of each kind keep GDI objects and memory flat") {
        const PluginBitmaps bitmaps;
        PictureBench bench;
        struct Kind {
            const char* what;
            HRESULT result;
            std::vector<std::string> paths;
        };
        const Kind kinds[] = {
            {"whole pictures",
             S_OK,
             {LibpngTestImage("testpngs/rgb-alpha-16.png"), PictureMedia("rgba8.png"),
              LibpngTestImage("pngsuite/ibasn3p08.png")}},
            {"cut short in the image data",
             S_OK,
             {PictureMedia("cut-in-image.png"), PictureMedia("corrupt-image.png")}},
            {"header errors and other formats",
             kHostPictureResult,
             {PictureMedia("ihdr-crc.png"), PictureMedia("wide.png"), PictureMedia("jpeg-named.png"),
              PictureMedia("huge.png")}},
        };
        for (const Kind& kind : kinds) {
            const std::string what = kind.what;
            CAPTURE(what);
            // A first round settles the heaps and Wine's own caches.
            LoadMany(bench, kind.paths, 50, kind.result);
            const std::size_t memoryBefore = ReadProcessCounters().privateBytes;
            const DWORD gdiBefore = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
            LoadMany(bench, kind.paths, 1000, kind.result);
            const std::size_t memoryAfter = ReadProcessCounters().privateBytes;
            const DWORD gdiAfter = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
            CHECK(bitmaps.LiveBitmaps() == 0);
            CHECK(gdiAfter == gdiBefore);
            // A bitmap left per load would be hundreds of megabytes, a row table a megabyte.
            CHECK(memoryAfter <= memoryBefore + (256u << 10));
            MESSAGE(what << ": " << bitmaps.Made() << " bitmaps made in all, private bytes " << memoryBefore << " -> "
                         << memoryAfter);
        }
        CHECK(bitmaps.Made() >= 2000);
    }
}
