// PNG files to rows of 32-bit pixels (blue, green, red, 0xFF; transparency
// composited away) with libpng, written into memory the caller supplies. No
// Windows header here: this part builds natively as well.
#pragma once

#include <cstdint>
#include <cstdio>

#include <png.h>

// One PNG file being read, for one picture load.
struct PngFile {
    PngFile();
    ~PngFile();
    PngFile(const PngFile&) = delete;
    PngFile& operator=(const PngFile&) = delete;

    std::FILE* file;  // owned; null when not open
    png_structp png;  // owned; null if libpng could not make it
    png_infop info;   // owned; null with png, or if libpng could not make it
    std::uint32_t width;
    std::uint32_t height;
};

// Opens path, checks the PNG signature, reads the header and sets the
// transformations. False (and the file closed) for anything that is not a
// readable PNG, a null path included.
bool OpenPng(PngFile& reader, const char* path);

// Reads the whole image bottom-up into pixels (height rows of width * 4
// bytes; the PNG's top row last) and the chunks after it. False after a
// libpng error: the rows decoded before it stay.
bool ReadPngRows(PngFile& reader, std::uint8_t* pixels);

// libpng's error function: throws std::runtime_error with the message.
[[noreturn]] void PngErrorHandler(png_structp png, png_const_charp message);
