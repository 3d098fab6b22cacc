// What the picture hook meets in the host: the object in hostPictureLoader,
// whose method slot 17 records every call, and the files asked for. One
// PictureBench at a time sets them up and takes them down.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench.h"

// The 22 words the host pushes for its picture method: the object pointer,
// five VARIANTs, the address of the picture cell.
using PictureArgs = std::array<std::uint32_t, 22>;

// The host method's own answer, distinct from anything the plug-in returns.
inline constexpr HRESULT kHostPictureResult = static_cast<HRESULT>(0x800A0035);
// What the picture cell holds before a load; the hook never reads it.
inline constexpr std::uintptr_t kCellBefore = 0x0BADCE11;

struct PictureMethodCall {
    std::uint32_t object;
    std::array<std::uint32_t, 20> variants;
    std::uint32_t cell;
};

class PictureBench {
public:
    PictureBench();
    ~PictureBench();
    PictureBench(const PictureBench&) = delete;
    PictureBench& operator=(const PictureBench&) = delete;

    // The host's call at its patched site, through CallHost.
    HRESULT Call(const PictureArgs& args);
    // The arguments the host pushes to load `path` (a host string in a VARIANT
    // of type vt), with recognisable bits in every other word.
    PictureArgs ArgsFor(void* hostString, IPictureDisp** cell, VARTYPE vt = VT_BSTR) const;
    // A load of the file: the result, and the picture (released by the
    // caller) when the cell changed.
    struct Load {
        HRESULT result;
        IPictureDisp* picture;
    };
    Load LoadFile(const std::wstring& path, VARTYPE vt = VT_BSTR);
    Load LoadFile(const std::string& path, VARTYPE vt = VT_BSTR);  // in the ANSI code page

    std::vector<PictureMethodCall> calls;
    std::uint32_t objectAddress() const;
};

// A picture's DIB section as the host would see it.
struct PictureBitmap {
    bool ok = false;
    LONG width = 0, height = 0;  // biHeight: positive is bottom-up
    WORD bitCount = 0;
    std::vector<std::uint8_t> memory;  // rows as they lie in memory
    bool operator==(const PictureBitmap&) const = default;
};
PictureBitmap BitmapOf(IPictureDisp* picture);

// One answer of the picture hook as the host sees it: the result, the calls
// of the host's method it made, and the picture's bitmap (released after).
struct PictureAnswer {
    HRESULT result = E_FAIL;
    std::size_t hostCalls = 0;
    PictureBitmap bitmap;
    bool operator==(const PictureAnswer&) const = default;
};
PictureAnswer LoadPicture(PictureBench& bench, const std::wstring& path);

// Windows paths of the build's picture files and of libpng's test images.
std::string PictureMedia(const char* name);
std::string LibpngTestImage(const std::string& relative);
// The .png files of a folder of libpng's test images.
std::vector<std::string> LibpngTestImages(const char* folder);

// The files the plug-in opens by name on the thread that made the watch (the
// host's) while one FopenWatch lives: its fopen and its CreateFileA calls, in
// order.
class FopenWatch {
public:
    FopenWatch();
    ~FopenWatch();
    FopenWatch(const FopenWatch&) = delete;
    FopenWatch& operator=(const FopenWatch&) = delete;
    const std::vector<std::string>& names() const;  // "(null)" for a null name

private:
    ScopedImport<FILE*(__cdecl*)(const char*, const char*)> fopen_;
    ScopedImport<decltype(&CreateFileA)> createFile_;
};
