// The movie slots in the bench: slot loads through the patched per-slot load
// call with the BMSID in the host frame, the play screen's frame call, the
// two stop-all calls and the window procedure, over a scripted filter graph.
#include <doctest/doctest.h>

#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "bench/bench.h"
#include "bench/host_directdraw.h"
#include "bench/plugin_watch.h"
#include "tests/host/expected_patches.h"
#include "tests/movie/debug_texts.h"
#include "tests/movie/movie_files.h"
#include "tests/movie/scripted_graph.h"
#include "tests/movie/stand_in_filter.h"

namespace HP = HostProfile;

namespace {

// The host's DirectDraw objects, held from the scenario's prepare on.
DDrawScope& DirectX() {
    static DDrawScope* scope = new DDrawScope(DDrawUse::Movies);
    return *scope;
}

// --- host routines the hooks reach ---------------------------------------------

int gFrameRoutineCalls = 0;
std::uint32_t __stdcall FrameRoutine() {
    ++gFrameRoutineCalls;
    return 0x5EED1234;
}
BENCH_STAND_IN(frame_routine, HP::hostFrameRoutine, &FrameRoutine);

int gTailCalls = 0;
void __stdcall StopAllTail() { ++gTailCalls; }
BENCH_STAND_IN(stop_all_tail, HP::hostStopAllTail, &StopAllTail);

struct WindowCall {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<WindowCall> gWindowCalls;
LRESULT __stdcall HostWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    gWindowCalls.push_back({hwnd, message, wParam, lParam});
    return 0x7070;
}
BENCH_STAND_IN(window_proc, HP::hostWindowProc, &HostWindowProc);

void PrepareDirectX() {
    // The host has initialised COM on its thread before any hook runs.
    CoInitialize(nullptr);
    new StandInRegistration;
    DirectX();
    WriteHostDword(HP::hostBgaChangeSlot, 0xFFFFFFFF);
}

void PrepareHost() {
    PrepareDirectX();
    new ScriptedGraphRegistration;
    // The chart's movies: the scripted graph only asks that they exist.
    for (const char* name : {"bga01.mp4", "bga03.avi", "bga04.avi", "bga05.avi", "bga06.avi", "bga07.avi"}) {
        std::ofstream(BenchFolder() + "\\" + name) << "movie";
    }
}

BENCH_SCENARIO(movie_slots, .ini = "[Tervanix]\r\nBGAMovie=1\r\n", .prepare = &PrepareHost);

// Wine's own filter graph playing movies ffmpeg made, each to its end.
BENCH_SCENARIO(movie_play, .ini = "[Tervanix]\r\nBGAMovie=1\r\n", .prepare = &PrepareDirectX);
BENCH_SCENARIO(movie_option_off, .ini = "[Tervanix]\r\nBGAMovie=0\r\n");

// --- entering the hooks as the host does ---------------------------------------

struct SlotLoad {
    std::uint16_t result;
    Texts texts;
    void* surface;
};

SlotLoad LoadSlot(std::int32_t BMSID, const std::string& file) {
    const std::wstring wide(file.begin(), file.end());
    void* path = MakeHostString(wide.c_str());
    void* surface = nullptr;
    std::uint8_t desc[232];
    // The host routine around the call: its frame base in EBP, the slot's
    // BMSID at the frame offset the host build keeps it at.
    std::uint32_t frame[4] = {0xF0F0F0F0, 0xF1F1F1F1, 0xF2F2F2F2, 0xF3F3F3F3};
    frame[HP::hostSlotLoadBmsidFrameOffset / 4] = static_cast<std::uint32_t>(BMSID);
    DebugTexts texts;
    const BoundaryResult r = CallHost({.target = HP::hostBgaSlotLoadCall,
                                       .jump = true,
                                       .args = {Address(&path), Address(&surface), Address(desc)},
                                       .ebp = Address(frame)});
    CHECK(ReadBytes(Address(frame), 16) == std::vector<std::uint8_t>(reinterpret_cast<std::uint8_t*>(frame),
                                                                     reinterpret_cast<std::uint8_t*>(frame) + 16));
    SlotLoad load{r.ax(), texts.texts(), surface};
    FreeHostString(path);
    CHECK(LiveRuntimeStrings() == 0);
    CHECK(RuntimeFreeErrors() == 0);
    CHECK(LiveRawInterfaces() == 0);
    return load;
}

std::string ChartFile(const char* name) { return BenchFolder() + "\\" + name; }

std::uint32_t Frame() {
    const int before = gFrameRoutineCalls;
    const BoundaryResult r = CallHost({.target = HP::hostFrameCall, .jump = true});
    CHECK(gFrameRoutineCalls == before + 1);
    return r.eax;
}

void StopAll(HostAddress site) {
    const int before = gTailCalls;
    CallHost({.target = site, .jump = true});
    CHECK(gTailCalls == before + 1);
}

void RequestStart(std::int32_t slot) {
    WriteHostDword(HP::hostBgaChangeSlot, static_cast<std::uint32_t>(slot));
    *HostPtr<std::int16_t>(HP::hostBgaChangeFlag) = -1;
}
std::int32_t ChangeSlot() { return static_cast<std::int32_t>(ReadDword(HP::hostBgaChangeSlot)); }
std::int16_t ChangeFlag() { return *HostPtr<std::int16_t>(HP::hostBgaChangeFlag); }
void SetBgaArea(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, bool hidden) {
    WriteHostDword(HP::hostBgaRect, static_cast<std::uint32_t>(x));
    WriteHostDword(HP::hostBgaRect + 4, static_cast<std::uint32_t>(y));
    WriteHostDword(HP::hostBgaRect + 8, static_cast<std::uint32_t>(w));
    WriteHostDword(HP::hostBgaRect + 12, static_cast<std::uint32_t>(h));
    *HostPtr<std::int16_t>(HP::hostBgaHideFlag) = hidden ? -1 : 0;
}

bool TargetIs(LONG l, LONG t, LONG r, LONG b) {
    const RECT& target = Script().target;
    return target.left == l && target.top == t && target.right == r && target.bottom == b;
}

// What the graph of a slot (by creation order) was asked since the last look.
struct Calls {
    int runs, stops, rewinds, polls;
    bool operator==(const Calls&) const = default;
};
Calls Delta(std::size_t graph, Calls& seen) {
    const GraphRecord& g = Graphs().at(graph);
    const Calls now{g.runs, g.stops, g.rewinds, g.polls};
    const Calls delta{now.runs - seen.runs, now.stops - seen.stops, now.rewinds - seen.rewinds, now.polls - seen.polls};
    seen = now;
    return delta;
}
// How the host enters the hooks in one step of a play.
enum class Entry {
    Frame,
    FrameNoAllocation,  // a frame during which the plug-in's heap sees no allocation
    TwoFrames,
    StopAllA,
    StopAllB,
};

void Enter(Entry entry) {
    switch (entry) {
    case Entry::Frame:
        CHECK(Frame() == 0x5EED1234);
        break;
    case Entry::FrameNoAllocation: {
        std::size_t allocations = 0;
        {
            const PluginHeap heap;
            CHECK(Frame() == 0x5EED1234);
            allocations = heap.Allocations();
        }
        CHECK(allocations == 0);
        break;
    }
    case Entry::TwoFrames:
        CHECK(Frame() == 0x5EED1234);
        CHECK(Frame() == 0x5EED1234);
        break;
    case Entry::StopAllA:
        StopAll(HP::hostStopAllCallA);
        break;
    case Entry::StopAllB:
        StopAll(HP::hostStopAllCallB);
        break;
    }
}

// Where the step leaves the mixer's target.
enum class Target {
    Any,
    Hidden,    // all zero
    Placed,    // the BGA area's size; the placement the later steps compare with
    AsPlaced,  // where Placed left it
};

inline constexpr int kAnyDraws = -1;

// What stands in the host's start request after a step.
struct Request {
    std::int32_t slot;
    std::int16_t flag;
};

// One step of a play: what the host sets before it enters the hooks, how it
// enters them, and what the two graphs were asked, how often the mixer was
// placed, where its target is, what stands in the start request and whether
// the stop-all has destroyed every Movie by then.
struct PlayStep {
    const char* what;
    std::function<void()> host;
    Entry entry;
    Calls a, b;
    int draws;  // SetDrawParameters calls, or kAnyDraws
    Target target;
    std::optional<Request> request = std::nullopt;
    bool destroyed = false;
};

}  // namespace

namespace doctest {
template <>
struct StringMaker<Calls> {
    static String convert(const Calls& c) {
        return ("runs " + std::to_string(c.runs) + " stops " + std::to_string(c.stops) + " rewinds " +
                std::to_string(c.rewinds) + " polls " + std::to_string(c.polls))
            .c_str();
    }
};
}  // namespace doctest

TEST_SUITE("movie_slots") {

    TEST_CASE("the five rows of the option are in place") {
        CheckPatchesWritten({PatchGroup::Always, PatchGroup::BGAMovie});
    }

    TEST_CASE("a slot whose file exists under a movie extension gets a Movie of the found file and the placeholder") {
        ResetScript();
        // bga01.mpg is missing; bga01.mp4 stands beside it.
        const SlotLoad load = LoadSlot(1, ChartFile("bga01.mpg"));
        CHECK(load.result == 0);
        CHECK(load.texts == Texts{});
        CHECK(load.surface == &DirectX().ddraw().made);
        REQUIRE(Graphs().size() == 1);
        const std::string found = ChartFile("bga01.mp4");
        CHECK(Graphs()[0].fileName == std::wstring(found.begin(), found.end()));
        CHECK(Script().colorKeySet);
        CHECK(Script().directDraw != nullptr);
        CHECK(Script().primary != nullptr);

        SUBCASE("loading the slot again keeps its Movie and still hands out a placeholder") {
            const std::size_t placeholders = DirectX().ddraw().descs.size();
            const SlotLoad again = LoadSlot(1, ChartFile("bga01.mp4"));
            CHECK(again.result == 0);
            CHECK(again.texts == Texts{"movie_array[BMSID]"});
            CHECK(again.surface == &DirectX().ddraw().made);
            CHECK(DirectX().ddraw().descs.size() == placeholders + 1);
            CHECK(Graphs().size() == 1);
            CHECK(Graphs()[0].alive);
        }
    }

    TEST_CASE("a slot without a movie file goes to the BGA loader's own path") {
        const std::size_t graphs = Graphs().size();
        // No picture either: the loader's black placeholder, its -1.
        const SlotLoad load = LoadSlot(2, ChartFile("pic02.bmp"));
        CHECK(load.result == 0xFFFF);
        CHECK(load.texts == Texts{});
        CHECK(load.surface == &DirectX().ddraw().made);
        CHECK(Graphs().size() == graphs);
    }

    TEST_CASE("a Movie that cannot be made leaves its slot empty; the host still gets the placeholder") {
        struct Case {
            const char* what;
            void (*arrange)();
            Texts texts;
            std::uint16_t result;
        };
        const Case cases[] = {
            {"no DirectDraw object", [] { DirectX().Hold(false, true); }, {"mDDraw->InternalGetObject"}, 1},
            {"DirectDraw object yields nothing",
             [] { DirectX().ddraw().internalResult = E_FAIL; },
             {"mDDraw->InternalGetObject"},
             0},
            {"no primary surface", [] { DirectX().Hold(true, false); }, {"mPrimSurf->InternalGetObject"}, 0},
            {"primary surface yields nothing",
             [] { DirectX().primary().internalResult = E_FAIL; },
             {"mPrimSurf->InternalGetObject"},
             0},
            {"no IDirectDraw", [] { DirectX().ddraw().rawAnswers = false; }, {"dd7->QueryInterface"}, 0},
            {"no IDirectDrawSurface", [] { DirectX().primary().rawAnswers = false; }, {"prim7->QueryInterface"}, 0},
            {"graph fails", [] { Script().fail = "SetDDrawSurface"; }, {"SetDDrawSurface", "movie->BuildGraph"}, 0},
        };
        for (const Case& c : cases) {
            INFO(std::string(c.what));
            ResetScript();
            const long live = LiveStandIns();
            DirectX().Reset();
            c.arrange();
            const std::size_t graphs = Graphs().size();
            const SlotLoad load = LoadSlot(5, ChartFile("bga05.avi"));
            CHECK(load.result == c.result);
            CHECK(load.texts == c.texts);
            CHECK(LiveStandIns() == live);
            for (std::size_t i = graphs; i < Graphs().size(); ++i) CHECK_FALSE(Graphs()[i].alive);
            DirectX().Reset();
            ResetScript();
            // The slot stays empty: a start request for it changes nothing.
            RequestStart(5);
            Frame();
            CHECK(ChangeSlot() == 5);
            CHECK(ChangeFlag() == -1);
        }
        WriteHostDword(HP::hostBgaChangeSlot, 0xFFFFFFFF);
        *HostPtr<std::int16_t>(HP::hostBgaChangeFlag) = 0;
    }

    TEST_CASE("a BMSID outside the table holds no Movie") {
        for (std::int32_t BMSID : {1296, -1, 0x7FFFFFFF, -1296}) {
            INFO(BMSID);
            const std::size_t graphs = Graphs().size();
            const SlotLoad load = LoadSlot(BMSID, ChartFile("bga05.avi"));
            CHECK(load.result == 0);
            CHECK(load.surface == &DirectX().ddraw().made);
            CHECK(Graphs().size() == graphs);
            if (BMSID != -1) {
                RequestStart(BMSID);
                Frame();
                CHECK(ChangeSlot() == BMSID);
                CHECK(ChangeFlag() == -1);
            }
        }
        WriteHostDword(HP::hostBgaChangeSlot, 0xFFFFFFFF);
        *HostPtr<std::int16_t>(HP::hostBgaChangeFlag) = 0;
    }

    TEST_CASE("WindowProcHook forwards every message and follows the client area on WM_MOVE") {
        const HostAddress hook = ReadDword(HP::hostWindowProcPush + 1);
        REQUIRE(InPluginCode(hook));
        HWND window =
            CreateWindowExA(0, "STATIC", "host", WS_POPUP, 120, 70, 200, 100, nullptr, nullptr, nullptr, nullptr);
        REQUIRE(window != nullptr);
        gWindowCalls.clear();
        const BoundaryResult paint = CallHost({.target = hook, .args = {Address(window), WM_PAINT, 0x11, 0x22}});
        CHECK(paint.eax == 0x7070);
        const BoundaryResult move = CallHost({.target = hook, .args = {Address(window), WM_MOVE, 0, 0x00460078}});
        CHECK(move.eax == 0x7070);
        REQUIRE(gWindowCalls.size() == 2);
        CHECK(gWindowCalls[0].hwnd == window);
        CHECK(gWindowCalls[0].message == WM_PAINT);
        CHECK(gWindowCalls[0].wParam == 0x11);
        CHECK(gWindowCalls[0].lParam == 0x22);
        CHECK(gWindowCalls[1].message == WM_MOVE);
        CHECK(gWindowCalls[1].lParam == 0x00460078);

        // The next placement adds the client origin in screen coordinates.
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        ResetScript();
        REQUIRE(LoadSlot(6, ChartFile("bga06.avi")).texts == Texts{});
        SetBgaArea(10, 20, 256, 192, false);
        RequestStart(6);
        Frame();
        CHECK(TargetIs(10 + origin.x, 20 + origin.y, 266 + origin.x, 212 + origin.y));
        DestroyWindow(window);
        StopAll(HP::hostStopAllCallA);
    }

    TEST_CASE("the play screen starts, places, restarts, switches and ends movies") {
        ResetScript();
        StopAll(HP::hostStopAllCallB);
        // The window origin of the case before stays; this case places at it.
        const std::size_t a = Graphs().size();
        REQUIRE(LoadSlot(3, ChartFile("bga03.avi")).texts == Texts{});
        const std::size_t b = Graphs().size();
        REQUIRE(LoadSlot(4, ChartFile("bga04.avi")).texts == Texts{});
        Calls seenA{}, seenB{};
        SetBgaArea(0, 0, 256, 192, false);
        Frame();  // the origin, from this frame's placement of nothing: none
        CHECK(Delta(a, seenA) == Calls{});

        // The state table along one play, step by step: slot 3's graph is a,
        // slot 4's is b.
        RECT placed{};
        const PlayStep steps[] = {
            {"a request for a slot without a Movie changes nothing",
             [] { RequestStart(9); },
             Entry::Frame,
             {},
             {},
             0,
             Target::Any,
             Request{9, -1}},
            {"start slot 3: run once, placed, the request taken",
             [] {
                 RequestStart(3);
                 SetBgaArea(8, 16, 256, 192, false);
             },
             Entry::Frame,
             {1, 0, 0, 1},
             {},
             kAnyDraws,
             Target::Placed,
             Request{-1, 0}},
            {"while it plays: one poll and one placement per frame, no allocation",
             [] {},
             Entry::FrameNoAllocation,
             {0, 0, 0, 1},
             {},
             1,
             Target::Any},
            {"the hide flag: an all-zero target, the movie plays on and is polled",
             [] { SetBgaArea(8, 16, 256, 192, true); },
             Entry::Frame,
             {0, 0, 0, 1},
             {},
             kAnyDraws,
             Target::Hidden},
            {"shown again where it was placed",
             [] { SetBgaArea(8, 16, 256, 192, false); },
             Entry::Frame,
             {0, 0, 0, 1},
             {},
             kAnyDraws,
             Target::AsPlaced},
            {"a request for the playing slot: hidden, stopped, rewound, run again",
             [] { RequestStart(3); },
             Entry::Frame,
             {1, 1, 1, 1},
             {},
             kAnyDraws,
             Target::Any,
             Request{-1, 0}},
            {"a request for another slot parks the playing one and runs the new one",
             [] { RequestStart(4); },
             Entry::Frame,
             {0, 1, 1, 0},
             {1, 0, 0, 1},
             kAnyDraws,
             Target::Any,
             Request{-1, 0}},
            {"the end: hidden, stopped, rewound, no longer current",
             [&] { Graphs()[b].completion = S_OK; },
             Entry::Frame,
             {},
             {0, 1, 1, 1},
             kAnyDraws,
             Target::Hidden},
            {"after the end: no restart, no placement", [] {}, Entry::TwoFrames, {}, {}, 0, Target::Any},
            {"it plays again only on a new request",
             [&] {
                 Graphs()[b].completion = E_ABORT;
                 RequestStart(4);
             },
             Entry::Frame,
             {},
             {1, 0, 0, 1},
             kAnyDraws,
             Target::Any,
             Request{-1, 0}},
            {"stop-all: the playing one hidden and stopped (no rewind), every Movie destroyed in slot order, then "
             "the host's tail",
             [] {},
             Entry::StopAllA,
             {},
             {0, 1, 0, 0},
             kAnyDraws,
             Target::Hidden,
             std::nullopt,
             true},
            {"the slots are empty again; nothing plays",
             [] { RequestStart(3); },
             Entry::Frame,
             {},
             {},
             kAnyDraws,
             Target::Any,
             Request{3, -1},
             true},
            {"stop-all with no Movies only goes on into the tail",
             [] {
                 WriteHostDword(HP::hostBgaChangeSlot, 0xFFFFFFFF);
                 *HostPtr<std::int16_t>(HP::hostBgaChangeFlag) = 0;
             },
             Entry::StopAllB,
             {},
             {},
             0,
             Target::Any,
             std::nullopt,
             true},
        };
        for (const PlayStep& step : steps) {
            INFO(step.what);
            step.host();
            const int draws = Script().drawParameterCalls;
            Enter(step.entry);
            CHECK(Delta(a, seenA) == step.a);
            CHECK(Delta(b, seenB) == step.b);
            if (step.draws != kAnyDraws) CHECK(Script().drawParameterCalls == draws + step.draws);
            if (step.request) {
                CHECK(ChangeSlot() == step.request->slot);
                CHECK(ChangeFlag() == step.request->flag);
            }
            // Every rewind of either graph goes back to the start.
            CHECK(Graphs()[a].rewindToStart);
            CHECK(Graphs()[b].rewindToStart);
            switch (step.target) {
            case Target::Any:
                break;
            case Target::Hidden:
                CHECK(TargetIs(0, 0, 0, 0));
                break;
            case Target::Placed:
                placed = Script().target;
                CHECK(placed.right - placed.left == 256);
                CHECK(placed.bottom - placed.top == 192);
                break;
            case Target::AsPlaced:
                CHECK(Script().target.right == placed.right);
                break;
            }
            if (step.destroyed) {
                CHECK_FALSE(Graphs()[a].alive);
                CHECK_FALSE(Graphs()[b].alive);
                CHECK(Graphs()[a].destroyedAs < Graphs()[b].destroyedAs);
                CHECK(LiveStandIns() == 0);
            }
        }
    }

}  // TEST_SUITE

TEST_SUITE("movie_play") {

    namespace {

    // One movie format of the charts, made by ffmpeg in movie-files\formats.
    struct PlayRow {
        const char* what;
        const char* movie;
        bool sound;
        const char* beside = nullptr;  // its name in the chart folder, if not its own
        const char* named = nullptr;   // the name the chart gives, if not the one beside
    };
    const PlayRow kPlayRows[] = {
        {"MPEG-1 system stream, MP2", "mpeg1-mp2.mpg", true},
        {"MPEG-1 system stream", "mpeg1.mpg", false},
        {"MPEG-1 elementary stream", "mpeg1.m1v", false},
        {"MPEG-2 elementary stream", "mpeg2.m2v", false},
        {"MPEG-2 program stream, MP2", "mpeg2-mp2.mpg", true},
        {"WMV2, WMA2", "wmv2-wma2.wmv", true},
        {"MPEG-4 part 2 AVI, MP3", "mpeg4-mp3.avi", true},
        {"MPEG-4 part 2 AVI", "mpeg4.avi", false},
        {"FLV1, MP3", "flv1-mp3.flv", true},
        {"MJPEG AVI", "mjpeg.avi", false},
        {"H.264 MP4, AAC", "h264-aac.mp4", true},
        {"H.264 MOV", "h264.mov", false},
        {"bga.mpg named, only bga.wmv beside it", "wmv2-wma2.wmv", true, "bga.wmv", "bga.mpg"},
    };
    constexpr int kMovieFrames = 25;  // a second at 25 frames a second

    // What Wine's graph makes of the file with the mixer in it: a sound track
    // that no sound renderer takes leaves a partial render.
    HRESULT RenderWithMixer(const std::string& file) {
        IGraphBuilder* graph = nullptr;
        IBaseFilter* mixer = nullptr;
        HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                      reinterpret_cast<void**>(&graph));
        if (SUCCEEDED(hr)) {
            hr = CoCreateInstance(CLSID_OverlayMixer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&mixer));
        }
        if (SUCCEEDED(hr)) hr = graph->AddFilter(mixer, L"Overlay Mixer");
        if (SUCCEEDED(hr)) hr = graph->RenderFile(Wide(file).c_str(), nullptr);
        if (mixer) mixer->Release();
        if (graph) graph->Release();
        return hr;
    }

    // What the slot's graph says of itself, asked through the graph its mixer is in.
    struct GraphState {
        OAFilterState state = -1;
        LONGLONG position = -1;
        double length = 0;  // seconds
    };
    GraphState AskGraph() {
        GraphState seen;
        IFilterGraph* graph = Script().mixerGraph;
        if (graph == nullptr) return seen;
        IMediaControl* control = nullptr;
        if (SUCCEEDED(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)))) {
            control->GetState(1000, &seen.state);
            control->Release();
        }
        IMediaSeeking* seeking = nullptr;
        if (SUCCEEDED(graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)))) {
            LONGLONG duration = 0;
            seeking->GetCurrentPosition(&seen.position);
            if (SUCCEEDED(seeking->GetDuration(&duration))) seen.length = static_cast<double>(duration) / 1e7;
            seeking->Release();
        }
        return seen;
    }

    double Seconds() {
        LARGE_INTEGER now, frequency;
        QueryPerformanceCounter(&now);
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
    }

    // One row: the slot's load, its start request, the frames while it plays,
    // its end and what follows the end.
    void PlayToItsEnd(const PlayRow& row, std::int32_t BMSID) {
        // A chart folder of its own, so that no other row's file is found.
        const std::string folder = BenchFolder() + "\\chart" + std::to_string(BMSID) + "\\";
        REQUIRE(CreateDirectoryA(folder.c_str(), nullptr));
        const std::string beside = folder + (row.beside ? row.beside : row.movie);
        const std::string named = row.named ? folder + row.named : beside;
        REQUIRE(CopyFileA(MovieFilePath((std::string("formats\\") + row.movie).c_str()).c_str(), beside.c_str(), TRUE));
        ResetScript();
        CHECK(RenderWithMixer(beside) == (row.sound ? VFW_S_PARTIAL_RENDER : S_OK));

        // A movie slot: no text, a mixer built into a graph, the placeholder.
        ResetScript();
        const SlotLoad load = LoadSlot(BMSID, named);
        CHECK(load.result == 0);
        CHECK(load.surface == &DirectX().ddraw().made);
        CHECK(load.texts == Texts{});
        CHECK(Script().colorKeySet);
        if (!load.texts.empty() || Script().mixerGraph == nullptr) {
            FAIL_CHECK("no graph was built for the slot");
            return;
        }
        CHECK(Script().mixersMade == 1);
        const double length = AskGraph().length;

        SetBgaArea(4, 6, 64, 48, false);
        RequestStart(BMSID);
        const double started = Seconds();
        Frame();
        CHECK(ChangeSlot() == -1);
        // No WM_MOVE yet: the BGA area is taken as screen coordinates.
        CHECK(TargetIs(4, 6, 68, 54));
        CHECK(AskGraph().state == State_Running);
        bool ended = false;
        while (!ended && Seconds() - started < length + 10) {
            Sleep(10);
            Frame();
            ended = TargetIs(0, 0, 0, 0);
            if (!ended) CHECK(TargetIs(4, 6, 68, 54));
        }
        const double end = Seconds() - started;
        const long frames = Script().framesReceived;
        const double lastDue = static_cast<double>(Script().lastFrameStart) / 1e7;
        std::printf("%-40s %6ld %9.2fs %7.2fs %7.2fs\n", row.what, frames, lastDue, end, length);
        CHECK(ended);
        // Video reached the mixer, and no more than the movie holds: it did not
        // start over while it played.
        CHECK(frames >= 1);
        CHECK(frames <= kMovieFrames);
        CHECK(Script().endsOfStream >= 1);
        // Not before the last frame was due (the tick counter counts in ms).
        CHECK(end >= lastDue - 0.02);

        // Ended: hidden, stopped and rewound; later frames leave it so.
        const GraphState after = AskGraph();
        CHECK(after.state == State_Stopped);
        CHECK(after.position == 0);
        const int draws = Script().drawParameterCalls;
        for (int i = 0; i < 5; ++i) {
            Sleep(10);
            Frame();
        }
        CHECK(Script().drawParameterCalls == draws);
        CHECK(Script().framesReceived == frames);
        CHECK(AskGraph().state == State_Stopped);
        StopAll(HP::hostStopAllCallA);
        CHECK(LiveStandIns() == 0);
    }

    }  // namespace

    TEST_CASE("every format starts on its request, is placed while it plays, and ends hidden without restarting") {
        std::printf("%-40s %6s %10s %8s %8s\n", "movie", "frames", "last due", "end", "length");
        const double started = Seconds();
        std::int32_t BMSID = 10;
        for (const PlayRow& row : kPlayRows) {
            const std::string label = std::string(row.what) + " (" + row.movie + ")";
            INFO(label);
            PlayToItsEnd(row, BMSID++);
        }
        std::printf("%zu movies in %.1f s\n", std::size(kPlayRows), Seconds() - started);
    }

}  // TEST_SUITE

TEST_SUITE("movie_option_off") {

    TEST_CASE("without BGAMovie none of the five rows is written") {
        for (HostAddress site : {HP::hostStopAllCallA, HP::hostStopAllCallB, HP::hostBgaSlotLoadCall, HP::hostFrameCall,
                                 HP::hostWindowProcPush}) {
            INFO(Hex(site));
            for (HostAddress i = 0; i < 5; ++i) CHECK(ReadByte(site + i) == ByteBeforeStart(site + i));
        }
        CheckPatchesWritten({PatchGroup::Always});
    }

}  // TEST_SUITE
