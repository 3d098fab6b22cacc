#include "tests/media/picture_reference.h"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

void Throw(png_structp, png_const_charp message) { throw std::runtime_error(message); }
void Quiet(png_structp, png_const_charp) {}

struct Reader {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Reader() {
        png_destroy_read_struct(&png, &info, nullptr);
        if (file) std::fclose(file);
    }
};

// The gamma a picture takes from its file: an sRGB chunk's (libpng's 0.45455,
// which wins over a gAMA chunk), else a gAMA chunk's; 0 for none. An ICC
// profile gives none. Both chunks are read as unknown ones, so libpng's own
// colour-space reading cannot stand in for them.
constexpr png_byte kGammaChunks[] = "gAMA\0sRGB";

double FileGamma(png_structp png, png_infop info) {
    png_unknown_chunkp chunks = nullptr;
    const int count = png_get_unknown_chunks(png, info, &chunks);
    double gamma = 0;
    for (int i = 0; i < count; ++i) {
        const png_unknown_chunk& chunk = chunks[i];
        if ((chunk.location & PNG_HAVE_PLTE) != 0) continue;  // libpng reads them only before PLTE
        const std::string name(reinterpret_cast<const char*>(chunk.name));
        if (name == "sRGB" && chunk.size == 1) return 0.45455;
        if (name == "gAMA" && chunk.size == 4 && gamma == 0) gamma = png_get_uint_32(chunk.data) / 100000.0;
    }
    return gamma;
}

// libpng leaves gamma alone when file and screen gamma nearly cancel.
constexpr double kScreenGamma = 2.2;
constexpr double kGammaThreshold = 0.05;

struct Model {
    int depth;
    double fileGamma = 0;  // 0: the file gives none (see FileGamma)
    bool correct = false;  // file and screen gamma do not cancel: the tones change
    unsigned max = 255;    // largest sample value at the working depth
    double Encode(double linear) const { return 255.0 * std::pow(linear, 1 / kScreenGamma); }
    double Linear(double sample) const { return std::pow(sample / max, 1 / fileGamma); }
    // An opaque sample, at the working depth, to the bitmap's 8 bits.
    double Opaque(double sample) const {
        if (correct) return 255.0 * std::pow(sample / max, 1 / (fileGamma * kScreenGamma));
        return depth == 16 ? std::floor(sample / 256) : sample;
    }
};

}  // namespace

ReferencePicture ReferenceDecode(const std::string& path) {
    ReferencePicture out;
    Reader r;
    try {
        r.file = std::fopen(path.c_str(), "rb");
        if (!r.file) return out;
        r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Throw, Quiet);
        r.info = png_create_info_struct(r.png);
        png_init_io(r.png, r.file);
        png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_ALWAYS, kGammaChunks, 2);
        png_read_info(r.png, r.info);
        png_uint_32 width, height;
        int depth, colorType, interlace;
        png_get_IHDR(r.png, r.info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
        png_set_packing(r.png);
        png_set_interlace_handling(r.png);
        png_read_update_info(r.png, r.info);
        const std::size_t rowBytes = png_get_rowbytes(r.png, r.info);
        std::vector<png_byte> raw(rowBytes * height);
        std::vector<png_bytep> rows(height);
        for (png_uint_32 y = 0; y < height; ++y) rows[y] = raw.data() + y * rowBytes;
        png_read_image(r.png, rows.data());

        Model m{depth};
        if (const double gamma = FileGamma(r.png, r.info); gamma != 0) {
            m.fileGamma = gamma;
            m.correct = std::fabs(gamma * kScreenGamma - 1) > kGammaThreshold;
        }
        out.gamma = m.fileGamma != 0;
        const bool palette = colorType == PNG_COLOR_TYPE_PALETTE;
        // Samples below 8 bits count as scaled up to 8 bits.
        const int working = depth == 16 ? 16 : 8;
        m.max = (1u << working) - 1;
        const unsigned rawMax = palette ? 255 : (1u << depth) - 1;
        auto scale = [&](unsigned v) { return depth < 8 && !palette ? v * 255 / rawMax : v; };

        png_colorp plte = nullptr;
        int plteCount = 0;
        png_get_PLTE(r.png, r.info, &plte, &plteCount);
        png_bytep transAlpha = nullptr;
        int transCount = 0;
        png_color_16p transColor = nullptr;
        const bool trns = png_get_tRNS(r.png, r.info, &transAlpha, &transCount, &transColor) != 0;

        // The background at the working depth; bKGD in the file's terms, else 5.
        double bg[3];
        png_color_16p bkgd = nullptr;
        const bool fileBackground = png_get_bKGD(r.png, r.info, &bkgd) != 0;
        if (fileBackground) {
            if (palette) {
                const png_color c = plte[bkgd->index];
                bg[0] = c.red, bg[1] = c.green, bg[2] = c.blue;
            } else if ((colorType & PNG_COLOR_MASK_COLOR) == 0) {
                bg[0] = bg[1] = bg[2] = scale(bkgd->gray);
            } else {
                bg[0] = bkgd->red, bg[1] = bkgd->green, bg[2] = bkgd->blue;
            }
        } else {
            bg[0] = bg[1] = bg[2] = depth == 16 ? 5 * 257 : 5;
        }

        const int channels = png_get_channels(r.png, r.info);
        const int sampleBytes = depth == 16 ? 2 : 1;
        out.width = width;
        out.height = height;
        out.topDown.assign(std::size_t(width) * height * 4, 0xFF);
        out.tolerance.assign(out.topDown.size(), 0);
        for (png_uint_32 y = 0; y < height; ++y) {
            for (png_uint_32 x = 0; x < width; ++x) {
                auto sample = [&](int c) -> unsigned {
                    const png_byte* p = rows[y] + (std::size_t(x) * channels + c) * sampleBytes;
                    return sampleBytes == 2 ? (p[0] << 8) | p[1] : p[0];
                };
                double fg[3];
                double alpha = m.max;
                if (palette) {
                    const unsigned index = sample(0);
                    fg[0] = plte[index].red, fg[1] = plte[index].green, fg[2] = plte[index].blue;
                    if (trns && int(index) < transCount) alpha = transAlpha[index];
                } else if ((colorType & PNG_COLOR_MASK_COLOR) == 0) {
                    const unsigned g = sample(0);
                    fg[0] = fg[1] = fg[2] = scale(g);
                    if (colorType & PNG_COLOR_MASK_ALPHA) alpha = sample(1);
                    if (trns && g == transColor->gray) alpha = 0;
                } else {
                    const unsigned rgb[3] = {sample(0), sample(1), sample(2)};
                    for (int c = 0; c < 3; ++c) fg[c] = rgb[c];
                    if (colorType & PNG_COLOR_MASK_ALPHA) alpha = sample(3);
                    if (trns && rgb[0] == transColor->red && rgb[1] == transColor->green &&
                        rgb[2] == transColor->blue) {
                        alpha = 0;
                    }
                }
                // A bitmap pixel is B, G, R: colour c goes to byte 2 - c.
                std::uint8_t* px = &out.topDown[(std::size_t(y) * width + x) * 4];
                std::uint8_t* tol = &out.tolerance[(std::size_t(y) * width + x) * 4];
                for (int c = 0; c < 3; ++c) {
                    double v;
                    double t = 0;
                    if (alpha == m.max) {
                        v = m.Opaque(fg[c]);
                        // libpng's 16-to-8 gamma table looks samples up by their upper bits.
                        if (m.correct) t = depth == 16 ? v - m.Opaque(std::floor(fg[c] / 256) * 256) + 1 : 1;
                    } else if (alpha == 0) {
                        // The default background is the screen's; a bKGD colour is the file's.
                        if (fileBackground || !m.correct) {
                            v = m.Opaque(bg[c]);
                        } else {
                            v = depth == 16 ? std::floor(bg[c] / 256) : bg[c];
                        }
                        t = m.correct && fileBackground ? 1 : 0;
                    } else if (!out.gamma) {
                        v = m.Opaque((fg[c] * alpha + bg[c] * (m.max - alpha)) / m.max);
                        t = 1;
                    } else {
                        // With a file gamma libpng composites in linear light through its
                        // tables: 8-bit steps for 8-bit images, and for 16-bit ones a
                        // table looked up by the upper byte. One step either way is in reach.
                        const double a = alpha / m.max;
                        const double back = fileBackground ? m.Linear(bg[c]) : std::pow(bg[c] / m.max, kScreenGamma);
                        const double linear = a * m.Linear(fg[c]) + (1 - a) * back;
                        v = m.Encode(linear);
                        const double step = depth == 16 ? 256.0 / 65535 : 1.0 / 255;
                        t = std::max(v - m.Encode(std::max(0.0, linear - step)),
                                     m.Encode(std::min(1.0, linear + step)) - v) +
                            1;
                    }
                    px[2 - c] = static_cast<std::uint8_t>(std::lround(std::min(255.0, std::max(0.0, v))));
                    tol[2 - c] = static_cast<std::uint8_t>(std::min(255.0, std::ceil(t)));
                }
            }
        }
        out.ok = true;
    } catch (const std::exception&) {
        out.ok = false;
    }
    return out;
}
