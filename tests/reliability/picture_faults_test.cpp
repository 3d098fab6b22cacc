// Each step of a PNG picture's load that can fail fails in turn: the host's
// own method takes over (or, after the bitmap exists, the picture keeps the
// rows read so far), and no bitmap, block or handle stays behind.
#include <doctest/doctest.h>

#include <windows.h>
#include <olectl.h>

#include <functional>
#include <string>

#include "bench/bench.h"
#include "tests/media/picture_fixture.h"
#include "bench/plugin_watch.h"

namespace {

HBITMAP WINAPI RefusedCreateDIBSection(HDC, const BITMAPINFO*, UINT, void** bits, HANDLE, DWORD) {
    if (bits) *bits = nullptr;
    return nullptr;
}

HRESULT WINAPI RefusedCreatePicture(PICTDESC*, REFIID, BOOL, void**) { return E_OUTOFMEMORY; }

struct Outcome {
    HRESULT result;
    std::size_t hostCalls;
    long blocksLeft;
    long handlesLeft;
    long gdiLeft;
    std::size_t liveBitmaps;
};

// One load with the host's picture, if any, released as the host would.
Outcome LoadOnce(const std::string& path, PluginHeap& heap, const PluginBitmaps& bitmaps) {
    PictureBench bench;
    const std::size_t blocksBefore = heap.LiveBlocks();
    const ProcessCounters before = ReadProcessCounters();
    const PictureBench::Load load = bench.LoadFile(path);
    if (load.picture != nullptr) CHECK(load.picture->Release() == 0);
    const ProcessCounters after = ReadProcessCounters();
    return {load.result,
            bench.calls.size(),
            static_cast<long>(heap.LiveBlocks()) - static_cast<long>(blocksBefore),
            static_cast<long>(after.handles) - static_cast<long>(before.handles),
            static_cast<long>(after.gdiObjects) - static_cast<long>(before.gdiObjects),
            bitmaps.LiveBitmaps()};
}

void CheckNothingLeft(const Outcome& o) {
    CHECK(o.blocksLeft == 0);
    CHECK(o.handlesLeft == 0);
    CHECK(o.gdiLeft == 0);
    CHECK(o.liveBitmaps == 0);
}

}  // namespace

TEST_SUITE("fault_injection") {
    TEST_CASE("CreateDIBSection or OleCreatePictureIndirect failing ends in the host's method, leaving nothing") {
        PluginHeap heap;
        PluginBitmaps bitmaps;
        const std::string path = PictureMedia("rgba8.png");
        LoadOnce(path, heap, bitmaps);
        struct Step {
            const char* dll;
            const char* function;
            const void* refusal;
        };
        const Step steps[] = {
            {"gdi32.dll", "CreateDIBSection", reinterpret_cast<const void*>(&RefusedCreateDIBSection)},
            {"oleaut32.dll", "OleCreatePictureIndirect", reinterpret_cast<const void*>(&RefusedCreatePicture)},
        };
        for (const Step& step : steps) {
            CAPTURE(std::string(step.function));
            const Outcome o = [&] {
                const ScopedImport refused(step.dll, step.function, step.refusal);
                return LoadOnce(path, heap, bitmaps);
            }();
            CHECK(o.result == kHostPictureResult);
            CHECK(o.hostCalls == 1);
            CheckNothingLeft(o);
        }
    }

    TEST_CASE("any one allocation of a PNG's load failing ends in a picture or the host's method, leaving nothing") {
        PluginHeap heap;
        PluginBitmaps bitmaps;
        struct Image {
            const char* what;
            std::string path;
        };
        const Image images[] = {
            {"RGBA with a bKGD-less background", PictureMedia("rgba8.png")},
            {"interlaced palette", LibpngTestImage("pngsuite/ibasn3p08.png")},
            {"16-bit gray with alpha", LibpngTestImage("pngsuite/basn4a16.png")},
        };
        // Sweeps each image: allocation number 1, 2, ... of one load fails.
        // The first sweep only settles the runtime (its first exceptions
        // allocate its unwinder's tables once); the second must leave nothing.
        for (int sweep = 0; sweep < 2; ++sweep) {
            CAPTURE(sweep);
            for (const Image& image : images) {
                CAPTURE(std::string(image.what));
                int failures = 0;
                for (std::size_t ordinal = 1;; ++ordinal) {
                    CAPTURE(ordinal);
                    heap.FailOrdinal(ordinal);
                    const Outcome o = LoadOnce(image.path, heap, bitmaps);
                    if (!heap.Failed()) break;  // past the load's last allocation
                    ++failures;
                    CHECK(((o.result == S_OK && o.hostCalls == 0) ||
                           (o.result == kHostPictureResult && o.hostCalls == 1)));
                    if (sweep == 1) CheckNothingLeft(o);
                }
                heap.ClearFailure();
                CHECK(failures >= 3);
            }
        }
    }
}
