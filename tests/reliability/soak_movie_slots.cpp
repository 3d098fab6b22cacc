// Movie BGA slots for the soak: the host's DirectDraw objects as the movie
// slots reach them, a scripted filter graph and the stand-in Overlay Mixer.
#include <doctest/doctest.h>

#include <windows.h>
#include <ddraw.h>
#include <objbase.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "tests/movie/scripted_graph.h"
#include "tests/movie/stand_in_filter.h"
#include "tests/reliability/soak_loads.h"

namespace HP = HostProfile;

namespace {

std::uint32_t Address(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

// The raw DirectDraw interfaces that InternalGetObject yields: one object of
// each kind, whose references are counted together; all must come back.
long gRawReferences = 0;
class RawInterface final : public IUnknown {
public:
    explicit RawInterface(const IID& answers) : answers_(answers) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        const bool answers = IsEqualIID(iid, answers_) || IsEqualIID(iid, IID_IUnknown);
        *out = answers ? this : nullptr;
        return answers ? (AddRef(), S_OK) : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++gRawReferences); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--gRawReferences); }

private:
    IID answers_;
};
RawInterface gRawDirectDraw(IID_IDirectDraw), gRawPrimary(IID_IDirectDrawSurface);

struct HostObject {
    void** vtable;
};
HostObject gDirectDraw, gPrimary, gPlaceholder;
int gPlaceholders = 0;

HRESULT __stdcall DirectDrawObject(HostObject*, IUnknown** out) {
    gRawDirectDraw.AddRef();
    *out = &gRawDirectDraw;
    return S_OK;
}
HRESULT __stdcall PrimaryObject(HostObject*, IUnknown** out) {
    gRawPrimary.AddRef();
    *out = &gRawPrimary;
    return S_OK;
}
HRESULT __stdcall CreatePlaceholder(HostObject*, void*, void** surface) {
    ++gPlaceholders;
    *surface = &gPlaceholder;
    return S_OK;
}
HRESULT __stdcall FillPlaceholder(HostObject*, RECT*, std::int32_t, std::int32_t*) { return S_OK; }

void HoldDirectDraw() {
    static FakeMethods dd = FakeMethods("mDDraw")
                                .Set(HP::Slot::internalGetObject, reinterpret_cast<const void*>(&DirectDrawObject))
                                .Set(HP::Slot::ddrawCreateSurface, reinterpret_cast<const void*>(&CreatePlaceholder));
    static FakeMethods primary =
        FakeMethods("mPrimSurf").Set(HP::Slot::internalGetObject, reinterpret_cast<const void*>(&PrimaryObject));
    static FakeMethods placeholder = FakeMethods("placeholder surface")
                                         .Set(HP::Slot::surfaceBltColorFill, reinterpret_cast<const void*>(&FillPlaceholder));
    gDirectDraw.vtable = dd.table();
    gPrimary.vtable = primary.table();
    gPlaceholder.vtable = placeholder.table();
    WriteHostDword(HP::mDDraw, Address(&gDirectDraw));
    WriteHostDword(HP::mPrimSurf, Address(&gPrimary));
}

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
    HoldDirectDraw();
    gPlaceholders = 0;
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
        CHECK(surface == &gPlaceholder);
        FreeHostString(path);
    }
    CHECK(gPlaceholders == static_cast<int>(kChartSlots));
    CHECK(Graphs().size() == kChartSlots / 4);
    CallHost({.target = HP::hostStopAllCallA, .jump = true});
    for (const GraphRecord& graph : Graphs()) CHECK_FALSE(graph.alive);
    CHECK(gRawReferences == 0);
    CHECK(LiveStandIns() == 0);
    CHECK(LiveRuntimeStrings() == 0);
    WriteHostDword(HP::mDDraw, 0);
    WriteHostDword(HP::mPrimSurf, 0);
}
