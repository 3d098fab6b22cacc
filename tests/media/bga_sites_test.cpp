// The four host sites that load a picture into a surface: rerouted by a push
// of their resume address and a jump into BgaLoadHook.
#include <doctest/doctest.h>

#include <windows.h>

#include "bench/bench.h"
#include "bench/x86.h"
#include "tests/media/bga_fixture.h"

namespace HP = HostProfile;

BENCH_SCENARIO(bga_sites, .prepare = InstallLoaderStandIn);

namespace {

void* const kUntouched = reinterpret_cast<void*>(0x5EED5EED);

// Unlike a run of the loader entry, this holds no path variable, since a site is given the string
// itself.
struct SiteRun {
    std::array<std::uint8_t, 232> desc = DirtyDesc();
    void* surface = kUntouched;
    BoundaryResult result{};
};

// Reaches the site the way the host does: the string itself, the record and
// the surface variable pushed, then on into the site's code.
void EnterSite(const HP::PushJumpSite& site, SiteRun& run, const wchar_t* named) {
    // As a null pointer, the host string is empty.
    void* hostText = named != nullptr ? MakeHostString(named) : nullptr;
    Loader().calls.clear();
    // The site stands in the middle of a host routine, so it is entered by a jump with the three
    // arguments already on the stack, where the call that stood there would have found them.
    run.result = CallHost({.target = site.site,
                           .jump = true,
                           .args = {Address(hostText), Address(run.desc.data()), Address(&run.surface)}});
    if (named != nullptr) CHECK(std::wstring(static_cast<const wchar_t*>(hostText)) == named);
    CHECK(LiveRuntimeStrings() == 0);
    CHECK(RuntimeFreeErrors() == 0);
    FreeHostString(hostText);
}

}  // namespace

TEST_SUITE("bga_sites") {
    TEST_CASE("each site keeps the host's bytes past the push and jump, and goes on at its resume address") {
        // The push takes five bytes, an opcode and a dword, so the jump begins at site + 5. The
        // first site's target is the measure for all the others.
        const HostAddress hook = RelativeTarget(HP::hostBgaPictureSites[0].site + 5);
        CHECK(InPluginCode(hook));
        // The sites need a hook of their own, because their arguments differ in form and order
        // from the loader's.
        CHECK(hook != RelativeTarget(HP::hostBgaLoader));
        for (const auto& site : HP::hostBgaPictureSites) {
            CAPTURE(Hex(site.site));
            CHECK(ByteBeforeStart(site.site) == X86::kCall);
            CHECK(ReadByte(site.site) == X86::kPush);
            // The hook is reached by a jump, so the pushed address takes the place of a return
            // address and leads back to the resume point.
            CHECK(ReadDword(site.site + 1) == site.resume);
            CHECK(ReadByte(site.site + 5) == X86::kJump);
            CHECK(RelativeTarget(site.site + 5) == hook);
            // Push and jump fill ten bytes. Whatever lies between them and the resume address must
            // be a nop both before and after the patch, so no instruction of the host's is cut in
            // two.
            for (HostAddress a = site.site + 10; a < site.resume; ++a) {
                CHECK(ByteBeforeStart(a) == X86::kNop);
                CHECK(ReadByte(a) == X86::kNop);
            }
            // The bench has a jump back to its own return address here, which is how control comes
            // back to CallHost after the hook.
            CHECK(ReadByte(site.resume) == X86::kJump);
            CHECK(RelativeTarget(site.resume) == BoundaryReturnAddress());
        }
    }

    TEST_CASE("a picture found under a picture extension loads through every site") {
        const ChartCase cases[] = {
            {"only a .png beside the named .bmp", L"p.bmp", {L"p.png"}, {}, L"p.png"},
            {"a.bmp wins over the named a.jpg", L"a.jpg", {L"a.jpg", L"a.bmp"}, {}, L"a.bmp"},
        };
        struct Result {
            std::int16_t loader;
            std::uint32_t hresult;
        };
        // Any result but 0 counts as success: -1 and 1 both become S_OK, while 0 becomes
        // 0x80004005.
        const Result results[] = {{-1, S_OK}, {1, S_OK}, {0, 0x80004005}};
        for (const auto& site : HP::hostBgaPictureSites) {
            for (const ChartCase& c : cases) {
                for (const Result& r : results) {
                    CAPTURE(Hex(site.site));
                    CAPTURE(c.what);
                    CAPTURE(r.loader);
                    DDrawScope ddraw;
                    // Made anew on each pass, so the expected path below lies in this pass's own
                    // folder.
                    const ChartFolder folder(c.files, c.folders);
                    Loader().result = r.loader;
                    SiteRun run;
                    EnterSite(site, run, folder.Path(c.named).c_str());
                    // The sites answer with a full 32-bit HRESULT, so all of eax is compared, not
                    // just ax as at the loader entry.
                    CHECK(run.result.eax == r.hresult);
                    REQUIRE(Loader().calls.size() == 1);
                    const LoaderCall& call = Loader().calls[0];
                    CHECK(call.path == folder.Path(c.expected));
                    CHECK(call.fileExists);
                    CHECK(call.liveStrings == 1);
                    // The site pushed the record before the variable; the
                    // loader takes the variable first.
                    CHECK(call.surface == &run.surface);
                    CHECK(call.desc == run.desc.data());
                    CHECK(ddraw.ddraw().descs.empty());
                }
            }
        }
        // Puts back the default for the test cases that follow.
        Loader().result = -1;
    }

    TEST_CASE("no picture file gives E_FAIL at every site and touches nothing") {
        // Everything here shares the stem q, but none of it is a picture file: a sound, a movie,
        // and a folder with a picture's extension.
        const ChartFolder folder({L"q.wav", L"q.avi"}, {L"q.png"});
        for (const auto& site : HP::hostBgaPictureSites) {
            // The second pass sends the empty host string, which must end the same way as a name
            // with no picture.
            for (const bool empty : {false, true}) {
                CAPTURE(Hex(site.site));
                CAPTURE(empty);
                DDrawScope ddraw;
                SiteRun run;
                EnterSite(site, run, empty ? nullptr : folder.Path(L"q.bmp").c_str());
                CHECK(run.result.eax == 0x80004005);
                CHECK(Loader().calls.empty());
                // At the loader entry a missing picture gives a black placeholder; at a site no
                // surface is created and the failure goes back to the host.
                CHECK(ddraw.ddraw().descs.empty());
                CHECK(run.surface == kUntouched);
                // The record must still be 0xCC throughout, so a failed load leaves no
                // half-written description behind.
                CHECK(run.desc == DirtyDesc());
            }
        }
    }
}
