// Everything that is not a PNG the plug-in can turn into a picture goes to the
// host's own method: with the loader object, the five VARIANTs bit for bit and
// the picture cell, and its result comes back unchanged.
#include <doctest/doctest.h>

#include <olectl.h>

#include "bench/bench.h"
#include "tests/media/picture_fixture.h"

BENCH_SCENARIO(picture_fallback);

namespace {

// Checks the one call the host's method got against the words the host pushed.
void CheckFallback(const PictureBench& bench, const PictureArgs& pushed) {
    REQUIRE(bench.calls.size() == 1);
    const PictureMethodCall& call = bench.calls[0];
    CHECK(call.object == bench.objectAddress());
    for (std::size_t i = 0; i < 20; ++i) {
        CAPTURE(i);
        CHECK(call.variants[i] == pushed[i + 1]);
    }
    CHECK(call.cell == pushed[21]);
}

struct FileCase {
    const char* what;
    const char* file;  // in the build's picture files; nullptr: a missing one
};

// --- injected platform failures ----------------------------------------------------

int gDibCalls = 0;
HBITMAP WINAPI FailingCreateDIBSection(HDC, const BITMAPINFO*, UINT, void** bits, HANDLE, DWORD) {
    ++gDibCalls;
    if (bits) *bits = nullptr;
    return nullptr;
}

HBITMAP gOfferedBitmap = nullptr;
HRESULT WINAPI FailingCreatePicture(PICTDESC* desc, REFIID, BOOL own, void**) {
    gOfferedBitmap = desc->bmp.hbitmap;
    CHECK(own == TRUE);
    CHECK(GetObjectType(gOfferedBitmap) == OBJ_BITMAP);
    return E_OUTOFMEMORY;
}

// The host's load of `path` (nullptr: the host's empty string, a null BSTR)
// ends in the host's method, which gets what the host pushed; the hook left
// the cell alone and kept no converted string.
void ExpectFallback(const char* path, VARTYPE vt = VT_BSTR) {
    PictureBench bench;
    const std::string text = path ? path : "";
    void* name = path ? MakeHostString(std::wstring(text.begin(), text.end()).c_str()) : nullptr;
    auto* cell = reinterpret_cast<IPictureDisp*>(kCellBefore);
    const PictureArgs args = bench.ArgsFor(name, &cell, vt);
    CHECK(bench.Call(args) == kHostPictureResult);
    CheckFallback(bench, args);
    CHECK(reinterpret_cast<std::uintptr_t>(cell) == kCellBefore);
    CHECK(LiveRuntimeStrings() == 0);
    if (name) FreeHostString(name);
}

}  // namespace

TEST_SUITE("picture_fallback") {
    TEST_CASE("files that are not readable PNGs reach the host's method unchanged") {
        const FileCase cases[] = {
            {"a BMP named .png", "bmp-named.png"},
            {"a JPEG named .png", "jpeg-named.png"},
            {"an empty file", "empty.png"},
            {"five bytes of a signature", "five-bytes.png"},
            {"a file cut inside its header", "cut-in-header.png"},
            {"a width above 1,000,000", "wide.png"},
            {"a height above 1,000,000", "high.png"},
            {"a bit depth of 3 in the IHDR", "bad-depth.png"},
            {"a width of 0 in the IHDR", "zero-width.png"},
            {"an IHDR with a wrong CRC", "ihdr-crc.png"},
            {"65536 by 65536: more than a 32-bit process can map", "huge.png"},
            {"a missing file", nullptr},
        };
        for (const FileCase& c : cases) {
            CAPTURE(c.what);
            ExpectFallback(PictureMedia(c.file ? c.file : "no-such-picture.png").c_str());
        }
        CHECK(RuntimeFreeErrors() == 0);
    }

    TEST_CASE("a name that is not a plain VT_BSTR opens no file at all") {
        const VARTYPE types[] = {VT_EMPTY, VT_BSTR | VT_BYREF, VT_I4, VT_BSTR | VT_ARRAY};
        for (VARTYPE vt : types) {
            CAPTURE(vt);
            FopenWatch watch;
            ExpectFallback(PictureMedia("rgb-123456.png").c_str(), vt);
            CHECK(watch.names().empty());
        }
    }

    TEST_CASE("the host's empty string (a null BSTR) is a file that does not open, and fopen never sees null") {
        FopenWatch watch;
        ExpectFallback(nullptr);
        CHECK(watch.names().empty());
        CHECK(RuntimeFreeErrors() == 0);
    }

    TEST_CASE("a PNG is opened once, under its converted name") {
        PictureBench bench;
        FopenWatch watch;
        const PictureBench::Load load = bench.LoadFile(PictureMedia("rgb-123456.png"));
        CHECK(load.result == S_OK);
        REQUIRE(load.picture != nullptr);
        load.picture->Release();
        REQUIRE(watch.names().size() == 1);
        CHECK(watch.names()[0] == PictureMedia("rgb-123456.png"));
    }

    TEST_CASE("CreateDIBSection failing: the host's method loads the picture") {
        {
            const ScopedImport failing("gdi32.dll", "CreateDIBSection",
                                       reinterpret_cast<const void*>(&FailingCreateDIBSection));
            ExpectFallback(PictureMedia("rgb-123456.png").c_str());
        }
        CHECK(gDibCalls == 1);
    }

    TEST_CASE("OleCreatePictureIndirect failing: its bitmap is deleted and the host's method runs") {
        {
            const ScopedImport failing("oleaut32.dll", "OleCreatePictureIndirect",
                                       reinterpret_cast<const void*>(&FailingCreatePicture));
            ExpectFallback(PictureMedia("rgba8.png").c_str());
        }
        REQUIRE(gOfferedBitmap != nullptr);
        CHECK(GetObjectType(gOfferedBitmap) == 0);  // deleted
    }

    TEST_CASE("a PNG never reaches the host's method, and the picture is a real OLE picture") {
        PictureBench bench;
        const PictureBench::Load load = bench.LoadFile(PictureMedia("rgba8.png"));
        CHECK(load.result == S_OK);
        CHECK(bench.calls.empty());
        REQUIRE(load.picture != nullptr);
        IPicture* picture = nullptr;
        REQUIRE(load.picture->QueryInterface(IID_IPicture, reinterpret_cast<void**>(&picture)) == S_OK);
        SHORT type = 0;
        CHECK(picture->get_Type(&type) == S_OK);
        CHECK(type == PICTYPE_BITMAP);
        OLE_HANDLE handle = 0;
        picture->get_Handle(&handle);
        const auto bitmap = reinterpret_cast<HBITMAP>(static_cast<std::uintptr_t>(handle));
        CHECK(GetObjectType(bitmap) == OBJ_BITMAP);
        // One reference for the host; the picture owns the bitmap and frees it with itself.
        picture->Release();
        CHECK(load.picture->Release() == 0);
        CHECK(GetObjectType(bitmap) == 0);
    }
}
