/*
 * Plays the host's side of a picture load: a fake loader object is written into the host's global,
 * the patched call site is entered with made-up arguments, and whatever the hook passes on lands
 * in FakeLoad, which records it in the current bench. LoadFile wraps such a call with its checks,
 * and BitmapOf and LoadPicture copy the resulting picture into plain values that tests can
 * compare. FopenWatch diverts two imports to functions that log names before opening. Bench and
 * watch both work through globals, so only one of each may live at a time.
 */
#include "tests/media/picture_fixture.h"

#include <doctest/doctest.h>

#include <olectl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bench/bench.h"
#include "tests/support/text.h"

namespace HP = HostProfile;

namespace {

struct FakeLoader {
    void** vtable;
};

// Five VARIANTs of 16 bytes make 80 bytes, or 20 words. Passing them by value gives FakeLoad the
// host method's stack layout, which matters because a __stdcall function pops its own arguments.
struct VariantWords {
    std::uint32_t words[20];
};

// FakeLoad has no parameter for the bench, so it finds it here. Null means no bench lives: the
// call is still answered, but not recorded.
PictureBench* gBench = nullptr;

// The host's picture method: what it receives is recorded word for word.
HRESULT __stdcall FakeLoad(void* object, VariantWords variants, IPictureDisp** cell) {
    PictureMethodCall call{};
    call.object = Address(object);
    std::copy(std::begin(variants.words), std::end(variants.words), call.variants.begin());
    call.cell = Address(cell);
    if (gBench) gBench->calls.push_back(call);
    return kHostPictureResult;
}

// The table is built on first use and then kept, because gLoader goes on pointing at it from one
// bench to the next.
FakeMethods& LoaderMethods() {
    static FakeMethods methods = [] {
        FakeMethods m("hostPictureLoader");
        m.Set(HP::Slot::pictureLoaderLoad, reinterpret_cast<const void*>(&FakeLoad));
        return m;
    }();
    return methods;
}

FakeLoader gLoader;

// Wine shows the Unix root as drive Z:, so the path must be absolute: /a/b.png becomes Z:\a\b.png.
std::string WindowsPath(std::string unixPath) {
    std::replace(unixPath.begin(), unixPath.end(), '/', '\\');
    return "Z:" + unixPath;
}

// --- file open watch -----------------------------------------------------------

using Fopen = FILE*(__cdecl*)(const char*, const char*);
using CreateFileAFunction = decltype(&CreateFileA);
// The system's own until a watch knows what it replaced: a worker may open a
// file while the watch is being set up.
Fopen gRealFopen = &std::fopen;
CreateFileAFunction gRealCreateFileA = &CreateFileA;
// Only the watching thread adds names, so the list needs no lock.
std::vector<std::string> gFopenNames;
DWORD gFopenThread = 0;

// The host's thread's opens only: decode-ahead's workers open the folder's
// other pictures meanwhile, and WorkerWatch counts those.
bool Watched() { return GetCurrentThreadId() == gFopenThread; }

FILE* __cdecl WatchedFopen(const char* name, const char* mode) {
    if (!Watched()) return gRealFopen(name, mode);
    // A null name is logged and then refused, so a test can report it instead of crashing in the
    // runtime.
    gFopenNames.push_back(name ? name : "(null)");
    return name ? gRealFopen(name, mode) : nullptr;
}

HANDLE WINAPI WatchedCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile) {
    if (!Watched()) return gRealCreateFileA(name, access, share, security, disposition, flags, templateFile);
    gFopenNames.push_back(name ? name : "(null)");
    if (name == nullptr) return INVALID_HANDLE_VALUE;
    return gRealCreateFileA(name, access, share, security, disposition, flags, templateFile);
}

}  // namespace

PictureBench::PictureBench() {
    gLoader.vtable = LoaderMethods().table();
    WriteHostDword(HP::hostPictureLoader, Address(&gLoader));
    gBench = this;
}

// Nothing earlier is restored: a second bench ending first would leave the other without a loader
// or a record of calls.
PictureBench::~PictureBench() {
    WriteHostDword(HP::hostPictureLoader, 0);
    gBench = nullptr;
}

std::uint32_t PictureBench::objectAddress() const { return Address(&gLoader); }

PictureArgs PictureBench::ArgsFor(void* hostString, IPictureDisp** cell, VARTYPE vt) const {
    PictureArgs a{};
    // The object the host pushed for its own call: not the loader's.
    a[0] = 0x0B1EC700;
    // The name: type code, three reserved words, the string, the value's upper half.
    a[1] = 0xA1A10000u | vt;
    a[2] = 0xB2B2C3C3;
    a[3] = Address(hostString);
    a[4] = 0xD4D4D4D4;
    // Each word differs, so a shifted or swapped one shows up: word 5 is 0x05850505 and word 20 is
    // 0x14941414.
    for (std::size_t i = 5; i < 21; ++i) a[i] = 0x01010101u * static_cast<std::uint32_t>(i) + 0x00800000u;
    a[21] = Address(cell);
    return a;
}

HRESULT PictureBench::Call(const PictureArgs& w) {
    const BoundaryResult r =
        CallHost({.target = HP::hostPictureLoadCall,
                  .jump = true,
                  .args = {w[0],  w[1],  w[2],  w[3],  w[4],  w[5],  w[6],  w[7],  w[8],  w[9],  w[10],
                           w[11], w[12], w[13], w[14], w[15], w[16], w[17], w[18], w[19], w[20], w[21]}});
    return static_cast<HRESULT>(r.eax);
}

PictureBench::Load PictureBench::LoadFile(const std::string& path, VARTYPE vt) { return LoadFile(Wide(path), vt); }

PictureBench::Load PictureBench::LoadFile(const std::wstring& name, VARTYPE vt) {
    void* hostString = MakeHostString(name.c_str());
    auto* cell = reinterpret_cast<IPictureDisp*>(kCellBefore);
    const std::size_t liveBefore = LiveRuntimeStrings();
    const HRESULT result = Call(ArgsFor(hostString, &cell, vt));
    // The converted path is freed again, and the host's own name is untouched.
    CHECK(LiveRuntimeStrings() == liveBefore);
    // Reading stops at the first null character, just as name.c_str() does, so both sides compare
    // the same part.
    CHECK(std::wstring(static_cast<const wchar_t*>(hostString)) == name.c_str());
    FreeHostString(hostString);
    // The starting value is no real pointer, so an untouched cell must come back as null, or the
    // caller would call Release through it.
    const bool changed = reinterpret_cast<std::uintptr_t>(cell) != kCellBefore;
    return {result, changed ? cell : nullptr};
}

PictureBitmap BitmapOf(IPictureDisp* picture) {
    PictureBitmap out;
    if (picture == nullptr) return out;
    IPicture* pic = nullptr;
    if (FAILED(picture->QueryInterface(IID_IPicture, reinterpret_cast<void**>(&pic)))) return out;
    OLE_HANDLE handle = 0;
    SHORT type = 0;
    pic->get_Handle(&handle);
    pic->get_Type(&type);
    // The caller's own reference keeps the bitmap alive for the reads below.
    pic->Release();
    DIBSECTION dib{};
    const auto bitmap = reinterpret_cast<HBITMAP>(static_cast<std::uintptr_t>(handle));
    // GetObjectW fills a whole DIBSECTION only for a DIB section; for other bitmaps it returns a
    // smaller size, and ok stays false.
    if (type != PICTYPE_BITMAP || GetObjectW(bitmap, sizeof dib, &dib) != sizeof dib) return out;
    out.ok = true;
    out.width = dib.dsBmih.biWidth;
    out.height = dib.dsBmih.biHeight;
    out.bitCount = dib.dsBmih.biBitCount;
    // bmWidthBytes includes row padding: three 24-bit pixels take 9 bytes but count as 12.
    const std::size_t bytes = static_cast<std::size_t>(dib.dsBm.bmWidthBytes) * dib.dsBm.bmHeight;
    const auto* bits = static_cast<const std::uint8_t*>(dib.dsBm.bmBits);
    out.memory.assign(bits, bits + bytes);
    return out;
}

// Calls are cleared first so that hostCalls counts this load alone. The pixels are copied before
// Release, which may free the bitmap.
PictureAnswer LoadPicture(PictureBench& bench, const std::wstring& path) {
    bench.calls.clear();
    const PictureBench::Load load = bench.LoadFile(path);
    PictureAnswer answer{load.result, bench.calls.size(), BitmapOf(load.picture)};
    if (load.picture != nullptr) load.picture->Release();
    bench.calls.clear();
    return answer;
}

std::string PictureMedia(const char* name) { return WindowsPath(TERVANIX_PICTURE_MEDIA) + "\\" + name; }

std::string LibpngTestImage(const std::string& relative) {
    return WindowsPath(std::string(TERVANIX_LIBPNG_TESTS) + "/" + relative);
}

// Names keep their folder and forward slash, ready for LibpngTestImage. They are sorted because
// the search order depends on the file system. A missing folder gives an empty list, not an error.
std::vector<std::string> LibpngTestImages(const char* folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const std::string pattern = LibpngTestImage(std::string(folder) + "/*.png");
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        names.push_back(std::string(folder) + "/" + found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

// Make the watch on the thread that will do the loads; opens on other threads pass through
// unlogged.
FopenWatch::FopenWatch()
    : fopen_("msvcrt.dll", "fopen", &WatchedFopen), createFile_("kernel32.dll", "CreateFileA", &WatchedCreateFileA) {
    gFopenNames.clear();
    gFopenThread = GetCurrentThreadId();
    gRealFopen = fopen_.real();
    gRealCreateFileA = createFile_.real();
}

FopenWatch::~FopenWatch() = default;

// This refers to the shared list, which the next watch empties.
const std::vector<std::string>& FopenWatch::names() const { return gFopenNames; }
