// PNG files to rows of 32-bit pixels (blue, green, red, 0xFF; transparency
// composited away) with libpng, written into memory the caller supplies. No
// Windows header here: this part builds natively as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include <png.h>

// Why Open refused a file, for the log; the host's side sees only false.
enum class PngRefusal : std::uint8_t {
    none,
    noReader,    // libpng could not make its structures
    cannotOpen,  // the file does not open
    notPng,      // shorter than the signature, or another signature
    noMemory,    // no memory to read the file into
    damaged,     // a libpng error in the header (or the image is too large for it)
};

// Where a PngFile's bytes come from. The reader asks for the first 8 bytes
// (the signature), then for the rest in as few reads as its buffer allows.
class PngFileSource {
public:
    // Opens `path` for reading; false when it does not open.
    virtual bool Open(const char* path) = 0;
    // Up to `bytes` bytes into `out`: the number read, 0 at the end of the
    // file or on an error.
    virtual std::size_t Read(void* out, std::size_t bytes) = 0;
    // The bytes between the position and the end of the file, as its size
    // stands now.
    virtual std::uint64_t Remaining() = 0;
    virtual void Close() = 0;

protected:
    ~PngFileSource() = default;
};

// The C library's files: the reader's source unless it is given another.
class StdioPngSource final : public PngFileSource {
public:
    ~StdioPngSource() { Close(); }
    bool Open(const char* path) override;
    std::size_t Read(void* out, std::size_t bytes) override;
    std::uint64_t Remaining() override;
    void Close() override;

private:
    std::FILE* file_ = nullptr;
};

// One PNG file being read, for one picture load.
class PngFile {
public:
    PngFile();
    // Reads through `source`, which outlives the reader.
    explicit PngFile(PngFileSource& source);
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

    bool IsOpen() const { return open_; }
    std::uint32_t Width() const { return width_; }
    std::uint32_t Height() const { return height_; }
    // The bytes of one row as the transformations give it; open readers only.
    std::size_t RowBytes() const { return png_get_rowbytes(png_, info_); }

private:
    void CloseFile();
    bool Refuse(PngRefusal why);
    // libpng's read function: what fread would give it, from the buffer.
    static void ReadData(png_structp png, png_bytep out, std::size_t length);

    StdioPngSource stdio_;
    PngFileSource& source_;
    bool open_;        // the source holds the file
    png_structp png_;  // owned; null if libpng could not make it
    png_infop info_;   // owned; null with png_, or if libpng could not make it
    std::uint32_t width_;
    std::uint32_t height_;
    PngRefusal refusal_ = PngRefusal::none;
    // The file after its signature, read in one piece when it fits.
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t filled_ = 0;
    std::size_t position_ = 0;

    // The reader's tests look at libpng's structures themselves.
    friend struct PngFileProbe;
};

// libpng's error function: throws std::runtime_error with the message.
[[noreturn]] void PngErrorHandler(png_structp png, png_const_charp message);
