// The host's picture load: PNG files (known by their signature) become OLE
// pictures of a 32-bit DIB section; everything else goes to the host's method.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <oaidl.h>

#include <cstdint>

#include "media/picture/png_decode.h"

// Entered at hostPictureLoadCall in place of the host's call of its picture
// method, with the same 88 bytes of arguments: the object pointer, five
// VARIANTs by value (the first the file name), the picture cell.
extern "C" HRESULT __stdcall PictureLoadHook(void* object, VARIANT fileName, VARIANT second, VARIANT third,
                                             VARIANT fourth, VARIANT fifth, IPictureDisp** picture);

// Where the PNG path ended, for the log.
enum class PictureStop : std::uint8_t {
    decoded,
    rowsCutShort,    // a picture all the same, the rows after the error as the DIB section had them
    notFileName,     // the first VARIANT holds no plain string
    refused,         // PngFile refused the file: see the refusal
    tooLarge,        // more than a 32-bit process can map
    noBitmap,        // CreateDIBSection failed
    pictureRefused,  // OleCreatePictureIndirect failed
    failed,          // anything else
};
struct PngPictureReport {
    PictureStop stop = PictureStop::failed;
    PngRefusal refusal = PngRefusal::none;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool ahead = false;  // its rows were decoded ahead
};

// The PNG path: S_OK with the new picture in the cell, or a failure code
// (E_FAIL, or OleCreatePictureIndirect's) with nothing made. Where it ended
// goes to *report when given.
HRESULT LoadPngPicture(const VARIANT& fileName, IPictureDisp** picture, PngPictureReport* report = nullptr);
