// The detour at the host's BGA loader, the trampoline back into the host's
// own body, and the black placeholder for a picture that is missing.
#include <doctest/doctest.h>

#include <windows.h>

#include "bench/bench.h"
#include "bench/x86.h"
#include "host/patch_writer.h"
#include "media/picture/bga_trampoline.h"
#include "tests/media/bga_fixture.h"

namespace HP = HostProfile;

BENCH_SCENARIO(bga_loader, .prepare = InstallLoaderStandIn);
BENCH_SCENARIO(bga_loader_ja, .prepare = InstallLoaderStandIn);

namespace {

const std::vector<std::uint8_t> kPrologue(std::begin(HP::hostBgaLoaderPrologue), std::end(HP::hostBgaLoaderPrologue));
// A recognisable value that is not null: if it is still in the surface variable after a run,
// nothing was stored there.
void* const kUntouched = reinterpret_cast<void*>(0x5EED5EED);

// One call of the host's loader entry with a host string variable naming a
// file, a surface variable and a surface description record of the host's.
struct LoaderRun {
    std::array<std::uint8_t, 232> desc = DirtyDesc();
    void* surface = kUntouched;
    void* pathVariable = nullptr;
    BoundaryResult result{};
};

// Enters the loader the way its callers do, with a CALL of its entry, and
// checks that the host's own string is left as it was.
void EnterLoader(LoaderRun& run, const wchar_t* named) {
    // A null name stands for the host's empty string, so the path variable then holds a null
    // pointer.
    void* hostText = named != nullptr ? MakeHostString(named) : nullptr;
    run.pathVariable = hostText;
    // The record is shared by all the tests, so it is cleared here to let the call count stand for
    // this run alone.
    Loader().calls.clear();
    run.result = CallHost({.target = HP::hostBgaLoader,
                           .args = {Address(&run.pathVariable), Address(&run.surface), Address(run.desc.data())}});
    CHECK(run.pathVariable == hostText);
    if (named != nullptr) CHECK(std::wstring(static_cast<const wchar_t*>(hostText)) == named);
    CHECK(LiveRuntimeStrings() == 0);
    CHECK(RuntimeFreeErrors() == 0);
    // Freed last, because the comparison above still reads the text.
    FreeHostString(hostText);
}

// The loader body ran once, on the found file, under a host string of the
// plug-in's that lived just for that call.
void CheckLoadedFrom(const LoaderRun& run, const std::wstring& expected) {
    // REQUIRE ends the test case on a wrong count, so the index below never reaches into an empty
    // vector.
    REQUIRE(Loader().calls.size() == 1);
    const LoaderCall& call = Loader().calls[0];
    CHECK(call.path == expected);
    CHECK(call.fileExists);
    // A different address shows that the body was given the plug-in's own path variable. The
    // surface variable and the record, in contrast, must arrive as the very addresses the host
    // passed.
    CHECK(call.pathVariable != &run.pathVariable);
    CHECK(call.surface == &run.surface);
    CHECK(call.desc == run.desc.data());
    CHECK(call.liveStrings == 1);
}

// Checks the whole placeholder path: the loader body is not entered, one surface is created with
// the caller's surface variable, and that surface is filled once with colour 0.
void CheckPlaceholder(const LoaderRun& run, const FakeDDraw& ddraw) {
    CHECK(run.result.ax() == 0xFFFF);
    CHECK(Loader().calls.empty());
    REQUIRE(ddraw.descs.size() == 1);
    const std::uint8_t* seen = ddraw.descs[0].data();
    // Bytes 4 to 15 and 200 to 203 are the four dwords checked below. All the rest must be zero,
    // so a 0xCC carried over from the host's record would show here.
    for (std::size_t i = 0; i < 232; ++i) {
        if (i >= 4 && i < 16) continue;
        if (i >= 200 && i < 204) continue;
        CAPTURE(i);
        CHECK(seen[i] == 0);
    }
    CHECK(DescField(seen, 4) == 7);
    // The 16s at offsets 8 and 12 agree with the rectangle from 0,0 to 16,16 that is filled below.
    CHECK(DescField(seen, 8) == 16);
    CHECK(DescField(seen, 12) == 16);
    CHECK(DescField(seen, 200) == 0x40);
    CHECK(ddraw.surfaceVariables[0] == &run.surface);
    CHECK(run.surface == &ddraw.made);
    CHECK(ddraw.made.fills == 1);
    CHECK(ddraw.made.rect.left == 0);
    CHECK(ddraw.made.rect.top == 0);
    CHECK(ddraw.made.rect.right == 16);
    CHECK(ddraw.made.rect.bottom == 16);
    CHECK(ddraw.made.colour == 0);
}

}  // namespace

TEST_SUITE("bga_loader") {
    TEST_CASE("the host's loader keeps its prologue and a body that undoes it; only its first five bytes change") {
        // These are the bytes as they stood before the plug-in started; the reads further down see
        // the entry as it is now, with the jump in place.
        CHECK(std::vector<std::uint8_t>{ByteBeforeStart(HP::hostBgaLoader), ByteBeforeStart(HP::hostBgaLoader + 1),
                                        ByteBeforeStart(HP::hostBgaLoader + 2), ByteBeforeStart(HP::hostBgaLoader + 3),
                                        ByteBeforeStart(HP::hostBgaLoader + 4),
                                        ByteBeforeStart(HP::hostBgaLoader + 5)} == kPrologue);
        CHECK(ReadByte(HP::hostBgaLoader) == X86::kJump);
        CHECK(InPluginCode(RelativeTarget(HP::hostBgaLoader)));
        // The jump takes offsets 0 to 4, so offset 5 still holds the last of the six prologue
        // bytes.
        CHECK(ReadByte(HP::hostBgaLoader + 5) == 0x18);
        CHECK(ReadBytes(HP::hostBgaLoaderBody, 3) == std::vector<std::uint8_t>{0x8B, 0xE5, 0x5D});
        CHECK(ReadByte(HP::hostBgaLoaderBody + 3) == X86::kJump);
        // The trampoline runs the host's own six bytes before it goes on.
        CHECK(ReadBytes(AddressOf(&BgaLoadTrampoline), 6) == kPrologue);
    }

    TEST_CASE("the trampoline re-enters the host's body with its caller's arguments and result") {
        // 0x1234 is there beside -1 and 0 to show that the whole word comes through, not just a
        // yes or no.
        for (std::int16_t result : {std::int16_t(-1), std::int16_t(0), std::int16_t(0x1234)}) {
            CAPTURE(result);
            Loader().calls.clear();
            Loader().result = result;
            void* text = MakeHostString(L"C:\\bms\\bga.bmp");
            void* variable = text;
            void* surface = kUntouched;
            std::array<std::uint8_t, 232> desc = DirtyDesc();
            const BoundaryResult r = CallHost({.target = AddressOf(&BgaLoadTrampoline),
                                               .args = {Address(&variable), Address(&surface), Address(desc.data())}});
            // ax() is unsigned, so -1 has to be compared as 0xFFFF.
            CHECK(r.ax() == static_cast<std::uint16_t>(result));
            REQUIRE(Loader().calls.size() == 1);
            CHECK(Loader().calls[0].path == L"C:\\bms\\bga.bmp");
            // Entered directly, the trampoline passes on the caller's own path variable; no string
            // of the plug-in's comes between, unlike in a load through the detour.
            CHECK(Loader().calls[0].pathVariable == &variable);
            CHECK(Loader().calls[0].surface == &surface);
            CHECK(Loader().calls[0].desc == desc.data());
            FreeHostString(text);
        }
        // The result outlives this test case, and later ones count on -1.
        Loader().result = -1;
    }

    TEST_CASE("the first picture found loads through the host's body; none found gives a black 16x16 placeholder") {
        // The order of extensions decides, not the chart's choice: a.jpg is named and exists, yet
        // a.bmp is expected. The stem comes from the chart and the extension from the list, so
        // A.BMP with a.rle on disk gives A.rle, which names the file because Windows ignores case
        // here.
        const ChartCase cases[] = {
            {"only a .png beside the named .bmp", L"a.bmp", {L"a.png"}, {}, L"a.png"},
            {"a.bmp wins over the named a.jpg", L"a.jpg", {L"a.jpg", L"a.bmp"}, {}, L"a.bmp"},
            {"no extension: .png before .gif", L"a", {L"a.gif", L"a.png"}, {}, L"a.png"},
            {"a movie name with a picture beside it", L"a.mpg", {L"a.mpg", L"a.jpg"}, {}, L"a.jpg"},
            {"a folder named like a picture is passed over", L"a.bmp", {L"a.gif"}, {L"a.png"}, L"a.gif"},
            {"the extension comes back as the list has it", L"A.BMP", {L"a.rle"}, {}, L"A.rle"},
            {"nothing there", L"c.bmp", {}, {}, nullptr},
            {"only other kinds of file and a folder", L"c.bmp", {L"c.wav", L"c.bmp.txt"}, {L"c.png"}, nullptr},
            {"a movie and nothing else", L"c.avi", {L"c.avi"}, {}, nullptr},
        };
        for (const ChartCase& c : cases) {
            CAPTURE(c.what);
            // A new scope for each row starts with no recorded descriptions, so the counts below
            // belong to this row.
            DDrawScope ddraw;
            const ChartFolder folder(c.files, c.folders);
            LoaderRun run;
            // The temporary path lives until the end of the full expression, so the pointer holds
            // for the whole of EnterLoader.
            EnterLoader(run, folder.Path(c.named).c_str());
            if (c.expected == nullptr) {
                CheckPlaceholder(run, ddraw.ddraw());
                continue;
            }
            CHECK(run.result.ax() == 0xFFFF);
            CheckLoadedFrom(run, folder.Path(c.expected));
            CHECK(ddraw.ddraw().descs.empty());
            CHECK(run.surface == kUntouched);
            CHECK(run.desc == DirtyDesc());
        }
        {
            CAPTURE("the empty host string: a black placeholder");
            DDrawScope ddraw;
            LoaderRun run;
            EnterLoader(run, nullptr);
            CheckPlaceholder(run, ddraw.ddraw());
        }
    }

    TEST_CASE("the detour hands the host the loader's own 16-bit result") {
        const ChartFolder folder({L"b.jpg"});
        for (std::int16_t result : {std::int16_t(0), std::int16_t(1), std::int16_t(-1), std::int16_t(0x1234)}) {
            CAPTURE(result);
            DDrawScope ddraw;
            Loader().result = result;
            LoaderRun run;
            EnterLoader(run, folder.Path(L"b.bmp").c_str());
            CHECK(run.result.ax() == static_cast<std::uint16_t>(result));
            CheckLoadedFrom(run, folder.Path(L"b.jpg"));
            // This holds for result 0 as well: a loader that fails on a file that was found is
            // reported as it is, with no placeholder in its stead.
            CHECK(ddraw.ddraw().descs.empty());
        }
        Loader().result = -1;
    }

    TEST_CASE("a placeholder that cannot be made gives 0") {
        struct Case {
            const char* what;
            std::int32_t createResult;
            bool storeSurface;
            void* surfaceBefore;
            bool holdsMade;  // the variable holds what the create call left there
        };
        // The rows part the HRESULT from the variable. A failure gives 0 even when a surface was
        // stored, and that surface stays in the variable unfilled. A success gives 0 too when the
        // variable is still null afterwards.
        const Case cases[] = {
            {"out of video memory, nothing stored", static_cast<std::int32_t>(0x8876017C), false, kUntouched, false},
            {"failure with a surface stored anyway", static_cast<std::int32_t>(0x80004005), true, kUntouched, true},
            {"success without a surface", S_OK, false, nullptr, false},
        };
        const ChartFolder folder({});
        for (const Case& c : cases) {
            CAPTURE(c.what);
            DDrawScope ddraw;
            // The fake has to be set up before EnterLoader, which makes the create call.
            ddraw.ddraw().createResult = c.createResult;
            ddraw.ddraw().storeSurface = c.storeSurface;
            LoaderRun run;
            run.surface = c.surfaceBefore;
            EnterLoader(run, folder.Path(L"d.bmp").c_str());
            CHECK(run.result.ax() == 0);
            // One description means that creation was tried once and not repeated after the
            // failure.
            CHECK(ddraw.ddraw().descs.size() == 1);
            CHECK(ddraw.ddraw().made.fills == 0);
            CHECK(run.surface == (c.holdsMade ? static_cast<void*>(&ddraw.ddraw().made) : c.surfaceBefore));
            CHECK(Loader().calls.empty());
        }
        {
            CAPTURE("no DirectDraw object yet");
            // The loop's scopes have ended and this block opens none, so the load meets no
            // DirectDraw object. It must answer 0 and leave the variable alone.
            LoaderRun run;
            EnterLoader(run, folder.Path(L"d.bmp").c_str());
            CHECK(run.result.ax() == 0);
            CHECK(run.surface == kUntouched);
        }
    }
}

TEST_SUITE("bga_loader_ja") {
    TEST_CASE("a Japanese picture name finds its .png through the players' code page") {
        DDrawScope ddraw;
        // Escapes keep the name independent of the source file's encoding. The name asked for
        // below differs in its extension only.
        const ChartFolder folder({L"\u80cc\u666f\u30a2\u30cb\u30e1.png"});
        LoaderRun run;
        EnterLoader(run, folder.Path(L"\u80cc\u666f\u30a2\u30cb\u30e1.bmp").c_str());
        CHECK(run.result.ax() == 0xFFFF);
        CheckLoadedFrom(run, folder.Path(L"\u80cc\u666f\u30a2\u30cb\u30e1.png"));
        CHECK(ddraw.ddraw().descs.empty());
    }
}
