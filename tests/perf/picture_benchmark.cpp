// BGA pictures: PictureLoadHook entered at the host's picture-load site,
// against a bare libpng read with the same transformations into a block made
// once, on the same files in the same process.
#include <doctest/doctest.h>

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include "bench/bench.h"
#include "tests/media/sound_fakes.h"  // Widen
#include "tests/perf/bare_decode.h"
#include "tests/perf/benchmark_corpus.h"
#include "tests/perf/heap_meter.h"

namespace HP = HostProfile;

namespace {

struct FakeObject {
    void** vtable;
};

std::uint32_t Address(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

// The host's own method must not be reached: every file is a PNG.
void SetUpPictureLoader() {
    static FakeMethods methods("picture loader");
    static FakeObject loader{methods.table()};
    WriteHostDword(HP::hostPictureLoader, Address(&loader));
}

// One load as the host makes it: the object, the file-name VARIANT (VT_BSTR),
// four empty VARIANTs and the picture cell. Returns the picture the host gets.
IPictureDisp* HookLoad(const std::wstring& name, double& seconds) {
    void* text = MakeHostString(name.c_str());
    IPictureDisp* picture = nullptr;
    const double start = Now();
    const BoundaryResult r = CallHost({.target = HP::hostPictureLoadCall, .jump = true,
                                       .args = {0, VT_BSTR, 0, Address(text), 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                0, 0, 0, 0, 0, 0, 0, 0, Address(&picture)}});
    seconds += Now() - start;
    FreeHostString(text);
    CHECK(r.eax == S_OK);
    return picture;
}

// The pixels the hook's picture holds, in memory order.
std::uint64_t PictureFingerprint(IPictureDisp* picture) {
    IPicture* p = nullptr;
    if (FAILED(picture->QueryInterface(IID_IPicture, reinterpret_cast<void**>(&p)))) return 0;
    OLE_HANDLE handle = 0;
    p->get_Handle(&handle);
    DIBSECTION dib{};
    GetObjectW(reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle)), sizeof dib, &dib);
    p->Release();
    return Fingerprint(dib.dsBm.bmBits, static_cast<std::size_t>(dib.dsBm.bmWidthBytes) * dib.dsBm.bmHeight);
}

}  // namespace

TEST_SUITE("benchmark_media") {

TEST_CASE("pictures: the picture hook against the bare libpng read") {
    REQUIRE_MESSAGE(!CorpusFolder().empty(), "run through scripts/bench.sh");
    const std::vector<std::string> files = CorpusFiles("picture", "*.png");
    REQUIRE(!files.empty());
    std::vector<std::wstring> names;
    for (const std::string& f : files) names.push_back(Widen(f));
    SetUpPictureLoader();
    const bool hooked = SitePatched(HP::hostPictureLoadCall);
    std::vector<std::uint8_t> block(16 << 20);
    std::vector<std::uint8_t*> rows;
    std::uint32_t width, height;

    // The untimed round: same pixels both ways, memory, page cache.
    InstallHeapMeter(MeteredModule::plugin);
    InstallHeapMeter(MeteredModule::bench);
    std::vector<std::size_t> hookPeaks, barePeaks;
    std::uint64_t bareFingerprint = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        IPictureDisp* picture = nullptr;
        if (hooked) {
            double ignored = 0;
            MeteredScope scope(MeteredModule::plugin);
            picture = HookLoad(names[i], ignored);
            hookPeaks.push_back(scope.peak());
            REQUIRE(picture != nullptr);
        }
        {
            MeteredScope scope(MeteredModule::bench);
            REQUIRE(BarePngDecode(files[i].c_str(), block.data(), block.size(), rows, width, height));
            barePeaks.push_back(scope.peak());
        }
        const std::uint64_t fingerprint = Fingerprint(block.data(), std::size_t(width) * height * 4);
        bareFingerprint = bareFingerprint * 31 + fingerprint;
        if (picture != nullptr) {
            CHECK_MESSAGE(PictureFingerprint(picture) == fingerprint, files[i]);
            picture->Release();
        }
    }
    PrintMemory("png_hook", hookPeaks);
    PrintMemory("png_bare", barePeaks);
    PrintFingerprint("png_bare", bareFingerprint);

    for (int round = 1; round <= BenchRounds(); ++round) {
        double hook = 0, bare = 0;
        for (int pass = 0; pass < 2; ++pass) {
            if ((pass == 0) == (round % 2 == 1)) {
                for (const std::wstring& name : names) {
                    if (hooked) HookLoad(name, hook)->Release();
                }
            } else {
                for (const std::string& file : files) {
                    const double start = Now();
                    BarePngDecode(file.c_str(), block.data(), block.size(), rows, width, height);
                    bare += Now() - start;
                }
            }
        }
        if (hooked) PrintResult("png_hook", round, hook);
        PrintResult("png_bare", round, bare);
    }
}

}  // TEST_SUITE
