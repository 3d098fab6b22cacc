// The host's picture load: PNG files (known by their signature) become OLE
// pictures of a 32-bit DIB section; everything else goes to the host's method.
#pragma once

#include <windows.h>
#include <ocidl.h>
#include <oaidl.h>

// Entered at hostPictureLoadCall in place of the host's call of its picture
// method, with the same 88 bytes of arguments: the object pointer, five
// VARIANTs by value (the first the file name), the picture cell.
extern "C" HRESULT __stdcall PictureLoadHook(void* object, VARIANT fileName, VARIANT second, VARIANT third,
                                             VARIANT fourth, VARIANT fifth, IPictureDisp** picture);

// The PNG path: S_OK with the new picture in the cell, or a failure code
// (E_FAIL, or OleCreatePictureIndirect's) with nothing made.
HRESULT LoadPngPicture(const VARIANT& fileName, IPictureDisp** picture);
