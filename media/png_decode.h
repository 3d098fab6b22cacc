// PNG files to rows of 32-bit pixels (blue, green, red, 0xFF; transparency
// composited away) with libpng, written into memory the caller supplies. No
// Windows header here: this part builds natively as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <png.h>

// Why Open refused a file, for the log; the host's side sees only false.
enum class PngRefusal : std::uint8_t {
    none,
    noReader,    // libpng could not make its structures
    cannotOpen,  // the file does not open
    notPng,      // shorter than the signature, or another signature
    damaged,     // a libpng error in the header (or the image is too large for it)
};

// One PNG file being read, for one picture load.
class PngFile {
public:
    PngFile();
    ~PngFile();
    PngFile(const PngFile&) = delete;
    PngFile& operator=(const PngFile&) = delete;

    // Opens path, checks the PNG signature, reads the header and sets the
    // transformations. False (and the file closed) for anything that is not a
    // readable PNG, a null path included.
    bool Open(const char* path);
    // Why the last Open returned false.
    PngRefusal Refusal() const { return refusal_; }

    // Reads the whole image bottom-up into pixels (height rows of width * 4
    // bytes; the PNG's top row last) and the chunks after it. False after a
    // libpng error: the rows decoded before it stay.
    bool ReadRows(std::uint8_t* pixels);

    bool IsOpen() const { return file_ != nullptr; }
    std::uint32_t Width() const { return width_; }
    std::uint32_t Height() const { return height_; }
    // The bytes of one row as the transformations give it; open readers only.
    std::size_t RowBytes() const { return png_get_rowbytes(png_, info_); }

private:
    void CloseFile();
    bool Refuse(PngRefusal why);

    std::FILE* file_;  // owned; null when not open
    png_structp png_;  // owned; null if libpng could not make it
    png_infop info_;   // owned; null with png_, or if libpng could not make it
    std::uint32_t width_;
    std::uint32_t height_;
    PngRefusal refusal_ = PngRefusal::none;

    // The reader's tests look at libpng's structures themselves.
    friend struct PngFileProbe;
};

// libpng's error function: throws std::runtime_error with the message.
[[noreturn]] void PngErrorHandler(png_structp png, png_const_charp message);
