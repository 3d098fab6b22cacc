// BGA pictures: PictureLoadHook entered at the host's picture-load site,
// against a bare libpng read with the same transformations into a block made
// once, on the same files in the same process.
#include <doctest/doctest.h>

#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include "bench/bench.h"
#include "tests/media/picture_fixture.h"
#include "tests/perf/bare_decode.h"
#include "tests/perf/benchmark_corpus.h"
#include "tests/perf/heap_meter.h"
#include "tests/support/text.h"

namespace HP = HostProfile;

namespace {

// One load as the host makes it: the object, the file-name VARIANT (VT_BSTR),
// four empty VARIANTs and the picture cell. Returns the picture the host gets.
IPictureDisp* HookLoad(const std::wstring& name, double& seconds) {
    void* text = MakeHostString(name.c_str());
    IPictureDisp* picture = nullptr;
    const double start = Now();
    const BoundaryResult r = CallHost(
        {.target = HP::hostPictureLoadCall,
         .jump = true,
         .args = {0, VT_BSTR, 0, Address(text), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, Address(&picture)}});
    seconds += Now() - start;
    FreeHostString(text);
    CHECK(r.eax == S_OK);
    REQUIRE(picture != nullptr);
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

// The bare read into what the hook has to make for the host: a DIB section
// wrapped in an OLE picture. Its time less the bare read's is the platform's.
struct PictureTarget {
    HBITMAP bitmap = nullptr;
    static std::uint8_t* Target(void* context, std::uint32_t width, std::uint32_t height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = static_cast<LONG>(width);
        info.bmiHeader.biHeight = static_cast<LONG>(height);
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        static_cast<PictureTarget*>(context)->bitmap =
            CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        return static_cast<std::uint8_t*>(bits);
    }
};

IPictureDisp* BareLoadIntoPicture(const std::string& file, std::vector<std::uint8_t*>& rows) {
    PictureTarget target;
    BarePngDecode(file.c_str(), &PictureTarget::Target, &target, rows);
    PICTDESC desc{sizeof desc, PICTYPE_BITMAP, {}};
    desc.bmp.hbitmap = target.bitmap;
    IPictureDisp* picture = nullptr;
    OleCreatePictureIndirect(&desc, IID_IPictureDisp, TRUE, reinterpret_cast<void**>(&picture));
    return picture;
}

}  // namespace

TEST_SUITE("benchmark_media") {

    TEST_CASE("pictures: the picture hook against the bare libpng read") {
        REQUIRE_MESSAGE(!CorpusFolder().empty(), "run through scripts/bench.sh");
        // The corpus's sizes: sprites of 64x64, BGA frames of 256x256,
        // backgrounds of 1024x768.
        for (const char* group : {"s", "m", "l"}) {
            CAPTURE(group);
            const std::vector<std::string> files = CorpusFiles("picture", (std::string(group) + "*.png").c_str());
            REQUIRE(!files.empty());
            std::vector<std::wstring> names;
            for (const std::string& f : files) names.push_back(Widen(f));
            // The host's own method is not to be reached: every file is a PNG.
            const PictureBench loader;
            const bool hooked = SitePatched(HP::hostPictureLoadCall);
            PixelBlock block{std::vector<std::uint8_t>(16 << 20)};
            std::vector<std::uint8_t*> rows;
            const std::string name = std::string("png_") + group;

            if (BenchChecks()) {
                // The untimed round: same pixels both ways, memory, page cache.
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
                        REQUIRE(BarePngDecode(files[i].c_str(), &PixelBlock::Target, &block, rows));
                        barePeaks.push_back(scope.peak());
                    }
                    const std::uint64_t fingerprint =
                        Fingerprint(block.bytes.data(), std::size_t(block.width) * block.height * 4);
                    bareFingerprint = bareFingerprint * 31 + fingerprint;
                    if (picture != nullptr) {
                        CHECK_MESSAGE(PictureFingerprint(picture) == fingerprint, files[i]);
                        picture->Release();
                    }
                }
                CHECK(loader.calls.empty());
                PrintMemory((name + "_hook").c_str(), hookPeaks);
                PrintMemory((name + "_bare").c_str(), barePeaks);
                PrintFingerprint((name + "_bare").c_str(), bareFingerprint);
            }

            const auto hookLoads = [&] {
                double seconds = 0;
                for (const std::wstring& n : names) HookLoad(n, seconds)->Release();
                return seconds;
            };
            const auto bareRead = [&] {
                double seconds = 0;
                for (const std::string& file : files) {
                    const double start = Now();
                    BarePngDecode(file.c_str(), &PixelBlock::Target, &block, rows);
                    seconds += Now() - start;
                }
                return seconds;
            };
            const auto intoPicture = [&] {
                double seconds = 0;
                for (const std::string& file : files) {
                    const double start = Now();
                    IPictureDisp* picture = BareLoadIntoPicture(file, rows);
                    seconds += Now() - start;
                    picture->Release();
                }
                return seconds;
            };
            const std::string hookName = name + "_hook", bareName = name + "_bare",
                              pictureName = name + "_bare_picture";
            TimeRounds({{hookName.c_str(), hooked ? std::function<double()>(hookLoads) : nullptr},
                        {bareName.c_str(), bareRead},
                        {pictureName.c_str(), intoPicture}});
        }
    }

}  // TEST_SUITE
