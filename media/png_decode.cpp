#include "media/png_decode.h"

#include <memory>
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

PngFile::PngFile() : file_(nullptr), png_(nullptr), info_(nullptr), width_(0), height_(0) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorHandler, PngWarningDropped);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
}

PngFile::~PngFile() {
    png_destroy_read_struct(&png_, &info_, nullptr);
    CloseFile();
}

void PngFile::CloseFile() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

void PngErrorHandler(png_structp, png_const_charp message) {
    throw std::runtime_error(std::string(message != nullptr ? message : ""));
}

bool PngFile::Open(const char* path) {
    // The host's empty string converts to a null path: no file to open.
    if (path == nullptr) return Refuse(PngRefusal::cannotOpen);
    if (png_ == nullptr || info_ == nullptr) return Refuse(PngRefusal::noReader);
    file_ = std::fopen(path, "rb");
    if (file_ == nullptr) return Refuse(PngRefusal::cannotOpen);

    png_byte signature[kSignatureLength];
    if (std::fread(signature, 1, kSignatureLength, file_) != kSignatureLength ||
        png_sig_cmp(signature, 0, kSignatureLength) != 0) {
        CloseFile();
        return Refuse(PngRefusal::notPng);
    }
    try {
        png_set_sig_bytes(png_, kSignatureLength);
        png_init_io(png_, file_);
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
    if (file_ == nullptr) return false;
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
