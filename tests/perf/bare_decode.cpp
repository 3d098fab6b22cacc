/*
 * Decodes Ogg Vorbis and PNG files straight through vorbisfile and libpng into memory the caller
 * provides, and hashes the output for comparison. Small structs own the file and the decoder
 * state, so that each early return closes them. The PNG path reads the header, fixes the
 * transformations, asks the target for memory and only then reads pixels; that order is needed
 * because the row layout depends on the transformations.
 */
#include "tests/perf/bare_decode.h"

#include <png.h>
#include <vorbis/vorbisfile.h>

#include <csetjmp>
#include <cstdio>

namespace {

// One open Ogg Vorbis file; ov_clear closes the stream it took over.
struct BareOgg {
    OggVorbis_File vf;
    bool opened = false;
    explicit BareOgg(const char* path) {
        std::FILE* file = std::fopen(path, "rb");
        if (file == nullptr) return;
        opened = ov_open(file, &vf, nullptr, 0) >= 0;
        // A failed ov_open leaves the stream with the caller, so it is closed here.
        if (!opened) std::fclose(file);
    }
    ~BareOgg() {
        if (opened) ov_clear(&vf);
    }
};

// Warnings (an interlaced file read whole, for one) cost nothing to drop.
void DropWarning(png_structp, png_const_charp) {}

// Any member may be null after construction. Checking file and info is enough, since info stays
// null when png could not be made.
struct BarePng {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    explicit BarePng(const char* path) : file(std::fopen(path, "rb")) {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, &DropWarning);
        if (png != nullptr) info = png_create_info_struct(png);
    }
    ~BarePng() {
        png_destroy_read_struct(&png, &info, nullptr);
        if (file != nullptr) std::fclose(file);
    }
};

// The setters of the picture hook, in its order.
void SetTransformations(png_structp png, png_infop info) {
    png_uint_32 width, height;
    int depth, colourType;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, nullptr, nullptr, nullptr);
    if (depth == 16) png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    // Puts a fourth byte after the three colours, which gives the width x 4 row that BarePngDecode
    // lays out.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    double gamma;
    if (png_get_gAMA(png, info, &gamma)) png_set_gamma(png, 2.2, gamma);
    png_color_16p fileBackground;
    if (png_get_bKGD(png, info, &fileBackground)) {
        // The file states this colour in its own pixel format, so the 1 asks libpng to expand it;
        // the fixed background below is already 8-bit RGB and passes 0.
        png_set_background(png, fileBackground, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
    } else {
        png_color_16 background{0, 5, 5, 5, 5};  // gray too: a file gamma composites over it
        png_set_background(png, &background, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    }
    png_set_bgr(png);
    // Must follow the setters: it works out the row layout that they lead to.
    png_read_update_info(png, info);
}

}  // namespace

long BareOggDecode(const char* path, char* dst, long capacity) {
    BareOgg ogg(path);
    if (!ogg.opened) return -1;
    long total = 0;
    int link;
    while (total < capacity) {
        const long r = ov_read(&ogg.vf, dst + total, static_cast<int>(capacity - total), 0, 2, 1, &link);
        // 0 is the end of the stream and a negative value an error; both stop the loop, and the
        // bytes decoded so far are returned.
        if (r <= 0) break;
        total += r;
    }
    return total;
}

long BareOggPcmBytes(const char* path) {
    BareOgg ogg(path);
    if (!ogg.opened) return -1;
    // One second of stereo at 44100 Hz is 44100 x 2 x 2 = 176400 bytes.
    return static_cast<long>(ov_pcm_total(&ogg.vf, -1)) * ov_info(&ogg.vf, -1)->channels * 2;
}

bool BarePngDecode(const char* path, PixelTarget target, void* context, std::vector<std::uint8_t*>& rows) {
    BarePng reader(path);
    if (reader.file == nullptr || reader.info == nullptr) return false;
    // Native libpng is built without unwinding: its own error return, then.
    if (setjmp(png_jmpbuf(reader.png))) return false;
    png_byte signature[8];
    if (std::fread(signature, 1, 8, reader.file) != 8 || png_sig_cmp(signature, 0, 8) != 0) return false;
    // Tells libpng that the 8 signature bytes are already consumed.
    png_set_sig_bytes(reader.png, 8);
    png_init_io(reader.png, reader.file);
    png_read_info(reader.png, reader.info);
    SetTransformations(reader.png, reader.info);
    const std::uint32_t width = png_get_image_width(reader.png, reader.info);
    const std::uint32_t height = png_get_image_height(reader.png, reader.info);
    std::uint8_t* pixels = target(context, width, height);
    if (pixels == nullptr) return false;
    rows.resize(height);
    // With height 3, rows[2] is the start of the block and rows[0] its last row, so the file's top
    // row lands at the end.
    for (std::uint32_t i = 0; i < height; ++i) rows[height - 1 - i] = pixels + std::size_t(i) * width * 4;
    png_read_image(reader.png, rows.data());
    png_read_end(reader.png, reader.info);
    return true;
}

std::uint8_t* PixelBlock::Target(void* block, std::uint32_t width, std::uint32_t height) {
    auto& b = *static_cast<PixelBlock*>(block);
    // The block is not grown here: bytes must be sized beforehand, and 640 x 480 needs 1228800. A
    // smaller picture uses just the front of it.
    if (std::size_t(width) * height * 4 > b.bytes.size()) return nullptr;
    b.width = width;
    b.height = height;
    return b.bytes.data();
}

std::uint64_t Fingerprint(const void* data, std::size_t bytes) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::uint64_t hash = 14695981039346656037ull;
    // The order of bytes matters, and zero bytes of input return the starting value.
    for (std::size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    return hash;
}
