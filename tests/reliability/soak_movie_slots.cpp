// Movie BGA slots for the soak: the host's DirectDraw objects as the movie
// slots reach them, a scripted filter graph and the stand-in Overlay Mixer.
#include <doctest/doctest.h>

#include <windows.h>
#include <objbase.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/host_directdraw.h"
#include "tests/media/decode_ahead_fixture.h"
#include "tests/media/sound_fakes.h"
#include "tests/movie/scripted_graph.h"
#include "tests/movie/stand_in_filter.h"
#include "tests/reliability/soak_loads.h"

namespace HP = HostProfile;

namespace {

// One slot in four names a movie that exists under a movie extension; the
// others name a missing picture and get the placeholder.
struct MovieSlots {
    std::vector<std::wstring> names;
    MovieSlots() {
        const std::string folder = BenchFolder() + "\\soak-movies";
        REQUIRE(CreateDirectoryA(folder.c_str(), nullptr));
        for (std::size_t i = 0; i < kChartSlots; ++i) {
            const std::string base = folder + "\\m" + std::to_string(i);
            if (i % 4 == 0) std::ofstream(base + ".mpg") << "movie";
            const std::string named = base + ".bmp";
            names.emplace_back(named.begin(), named.end());
        }
        // Listed from the first round's first lookup on, whatever the rounds take.
        SettleFolder(Widen(folder));
    }
};

}  // namespace

void PrepareMovieSlots() {
    // The host has initialised COM on its thread before any hook runs.
    CoInitialize(nullptr);
    new StandInRegistration;
    new ScriptedGraphRegistration;
    SetScriptedRender(ScriptedRender::IntoMixer);
    WriteHostDword(HP::hostBgaChangeSlot, 0xFFFFFFFF);
}

void LoadChartMovieSlots() {
    static const MovieSlots slots;
    DDrawScope directX(DDrawUse::Movies);
    Graphs().clear();
    for (std::size_t i = 0; i < slots.names.size(); ++i) {
        void* path = MakeHostString(slots.names[i].c_str());
        void* surface = nullptr;
        std::uint8_t desc[232];
        // The host routine around the call: its frame base in EBP, its first
        // stack argument (the slot's BMSID) at EBP+8.
        std::uint32_t frame[4] = {0, 0, static_cast<std::uint32_t>(i), 0};
        const BoundaryResult r = CallHost({.target = HP::hostBgaSlotLoadCall,
                                           .jump = true,
                                           .args = {Address(&path), Address(&surface), Address(desc)},
                                           .ebp = Address(frame)});
        CAPTURE(i);
        // The host's per-slot load reads 0 for a movie's placeholder; a missing
        // picture's comes from the BGA loader as True.
        CHECK(r.ax() == (i % 4 == 0 ? 0 : 0xFFFF));
        CHECK(surface == &directX.ddraw().made);
        FreeHostString(path);
    }
    CHECK(directX.ddraw().descs.size() == kChartSlots);
    CHECK(Graphs().size() == kChartSlots / 4);
    CallHost({.target = HP::hostStopAllCallA, .jump = true});
    for (const GraphRecord& graph : Graphs()) CHECK_FALSE(graph.alive);
    CHECK(LiveRawInterfaces() == 0);
    CHECK(LiveStandIns() == 0);
    CHECK(LiveRuntimeStrings() == 0);
}
