// The placeholder's surface creation failing: the BGA loader answers 0 and the
// plug-in keeps nothing of the load.
#include <doctest/doctest.h>

#include <array>

#include "bench/bench.h"
#include "tests/media/bga_fixture.h"
#include "tests/media/decode_ahead_fixture.h"
#include "bench/plugin_watch.h"

namespace HP = HostProfile;

TEST_SUITE("fault_injection") {
    TEST_CASE("the placeholder's surface cannot be made: 0, and nothing left behind") {
        PluginHeap heap;
        const ChartFolder folder({});
        // No listing is made during the runs, whenever they come.
        KeepUnlisted(folder.Folder());
        const std::wstring named = folder.Path(L"missing.bmp");
        // Each run takes its own counts, so neither the first load nor a repeated one may keep
        // anything.
        for (int run = 0; run < 2; ++run) {
            CAPTURE(run);
            DDrawScope ddraw;
            // The literal is above INT32_MAX; the cast gives the negative value that a failed
            // HRESULT has.
            ddraw.ddraw().createResult = static_cast<std::int32_t>(0x8876017C);  // DDERR_OUTOFVIDEOMEMORY
            ddraw.ddraw().storeSurface = false;
            void* hostText = MakeHostString(named.c_str());
            // The loader is handed the address of the variable holding the string, not the string
            // itself.
            void* pathVariable = hostText;
            void* surface = nullptr;
            std::array<std::uint8_t, 232> desc = DirtyDesc();
            // Counted once the host's string exists, and compared before it is freed, so that the
            // difference is the load's alone.
            const std::size_t blocksBefore = heap.LiveBlocks();
            const unsigned long handlesBefore = ReadProcessCounters().handles;
            const BoundaryResult r =
                CallHost({.target = HP::hostBgaLoader,
                          .args = {Address(&pathVariable), Address(&surface), Address(desc.data())}});
            CHECK(r.ax() == 0);
            CHECK(surface == nullptr);
            // One description shows that the load got as far as creating the surface and did not
            // try again; an earlier exit could answer 0 too.
            CHECK(ddraw.ddraw().descs.size() == 1);
            CHECK(heap.LiveBlocks() == blocksBefore);
            CHECK(ReadProcessCounters().handles == handlesBefore);
            CHECK(LiveRuntimeStrings() == 0);
            FreeHostString(hostText);
        }
    }
}
