#include "media/picture/png_decode.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace {

constexpr double kScreenGamma = 2.2;
// Transparency with no bKGD chunk shows a near-black 5,5,5, given in 8 bits
// (libpng widens it for 16-bit files). Gray carries it too: with a file gamma
// libpng composites every image over the gray field of a gray background.
constexpr png_color_16 kDefaultPngBackground = {0, 5, 5, 5, 5};
constexpr png_uint_32 kFiller = 0xFF;
constexpr std::size_t kSignatureLength = 8;
// The file after the signature is read into a buffer of its size up to this
// bound (a picture in one read); a larger file is read a buffer at a time.
constexpr std::size_t kMaxBufferBytes = 4 << 20;
constexpr std::size_t kMinBufferBytes = 4096;
// ICC profiles are skipped unread, as unknown chunks are: libpng would take a
// profile it knows as sRGB for sRGB's gamma (even over a gAMA chunk), and one
// it rejects voids a gAMA chunk after it. Gamma comes from gAMA and sRGB
// chunks only.
constexpr png_byte kIgnoredChunks[] = "iCCP";

// Warnings change nothing in the picture; the player has nowhere to show them.
void PngWarningDropped(png_structp, png_const_charp) {}

void SetTransformations(png_structp png, png_infop info, int bitDepth, int colorType) {
    if (bitDepth == 16) png_set_strip_16(png);
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
        if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
        break;
    case PNG_COLOR_TYPE_PALETTE:
        png_set_palette_to_rgb(png);
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        png_set_gray_to_rgb(png);
        break;
    default:
        break;
    }
    png_set_filler(png, kFiller, PNG_FILLER_AFTER);
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);

    double fileGamma = 0;
    if (png_get_gAMA(png, info, &fileGamma) != 0) png_set_gamma(png, kScreenGamma, fileGamma);

    png_color_16p fileBackground = nullptr;
    if (png_get_bKGD(png, info, &fileBackground) != 0) {
        png_set_background(png, fileBackground, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
    } else {
        png_set_background(png, &kDefaultPngBackground, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    }
    png_set_bgr(png);
}

}  // namespace

bool StdioPngSource::Open(const char* path) {
    Close();
    file_ = std::fopen(path, "rb");
    return file_ != nullptr;
}

std::size_t StdioPngSource::Read(void* out, std::size_t bytes) { return std::fread(out, 1, bytes, file_); }

std::uint64_t StdioPngSource::Remaining() {
    const long at = std::ftell(file_);
    if (at < 0 || std::fseek(file_, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(file_);
    std::fseek(file_, at, SEEK_SET);
    return end > at ? static_cast<std::uint64_t>(end - at) : 0;
}

void StdioPngSource::Close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

PngFile::PngFile() : PngFile(stdio_) {}

PngFile::PngFile(PngFileSource& source)
    : source_(source), open_(false), png_(nullptr), info_(nullptr), width_(0), height_(0) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorHandler, PngWarningDropped);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
}

PngFile::~PngFile() {
    png_destroy_read_struct(&png_, &info_, nullptr);
    CloseFile();
}

void PngFile::CloseFile() {
    if (open_) source_.Close();
    open_ = false;
    buffer_.reset();
}

void PngErrorHandler(png_structp, png_const_charp message) {
    throw std::runtime_error(std::string(message != nullptr ? message : ""));
}

void PngFile::ReadData(png_structp png, png_bytep out, std::size_t length) {
    auto& self = *static_cast<PngFile*>(png_get_io_ptr(png));
    while (length > 0) {
        if (self.position_ == self.filled_) {
            self.filled_ = self.source_.Read(self.buffer_.get(), self.capacity_);
            self.position_ = 0;
            // As fread cut short: what came is handed on, then the error.
            if (self.filled_ == 0) png_error(png, "Read Error");
        }
        const std::size_t n = std::min(length, self.filled_ - self.position_);
        std::memcpy(out, self.buffer_.get() + self.position_, n);
        self.position_ += n;
        out += n;
        length -= n;
    }
}

bool PngFile::Open(const char* path) {
    // The host's empty string converts to a null path: no file to open.
    if (path == nullptr) return Refuse(PngRefusal::cannotOpen);
    if (png_ == nullptr || info_ == nullptr) return Refuse(PngRefusal::noReader);
    if (!source_.Open(path)) return Refuse(PngRefusal::cannotOpen);
    open_ = true;

    // A file that is not a PNG costs one read of 8 bytes.
    png_byte signature[kSignatureLength];
    if (source_.Read(signature, kSignatureLength) != kSignatureLength ||
        png_sig_cmp(signature, 0, kSignatureLength) != 0) {
        CloseFile();
        return Refuse(PngRefusal::notPng);
    }
    // The rest of the file in one read when it fits the buffer's bound.
    const std::uint64_t remaining = source_.Remaining();
    capacity_ = remaining == 0 ? kMinBufferBytes
                               : static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kMaxBufferBytes));
    buffer_.reset(new (std::nothrow) png_byte[capacity_]);
    filled_ = position_ = 0;
    if (buffer_ == nullptr) {
        CloseFile();
        return Refuse(PngRefusal::noMemory);
    }
    try {
        png_set_sig_bytes(png_, kSignatureLength);
        png_set_read_fn(png_, this, &PngFile::ReadData);
        png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, 1);
        png_read_info(png_, info_);

        png_uint_32 width = 0, height = 0;
        int bitDepth = 0, colorType = 0;
        png_get_IHDR(png_, info_, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
        width_ = width;
        height_ = height;
        SetTransformations(png_, info_, bitDepth, colorType);
        png_read_update_info(png_, info_);
        refusal_ = PngRefusal::none;
        return true;
    } catch (...) {
        // The libpng structures stay for the reader's destruction.
        CloseFile();
        return Refuse(PngRefusal::damaged);
    }
}

bool PngFile::Refuse(PngRefusal why) {
    refusal_ = why;
    return false;
}

bool PngFile::ReadRows(std::uint8_t* pixels) {
    if (!open_) return false;
    try {
        const std::size_t stride = static_cast<std::size_t>(width_) * 4;
        // Bottom-up: the PNG's top row goes to the last row in memory.
        std::unique_ptr<png_bytep[]> rows(new png_bytep[height_]);
        for (std::uint32_t i = 0; i < height_; ++i) rows[height_ - 1 - i] = pixels + i * stride;
        png_read_image(png_, rows.get());
        png_read_end(png_, info_);
        return true;
    } catch (...) {
        return false;
    }
}
