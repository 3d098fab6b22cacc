// PNG files through the host's patched picture load: every colour type and
// bit depth of libpng's own test images against a reference decode, exact
// bytes where no gamma applies, colour profiles and gamma chunks, interlaced
// twins, files cut short.
#include <doctest/doctest.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "bench/bench.h"
#include "media/picture/png_decode.h"
#include "tests/media/picture_fixture.h"
#include "tests/media/picture_reference.h"

BENCH_SCENARIO(picture_decode);

// The reader's libpng structures themselves, for the edges of its steps.
struct PngFileProbe {
    static png_structp Png(const PngFile& reader) { return reader.png_; }
    static void DestroyStructures(PngFile& reader) { png_destroy_read_struct(&reader.png_, &reader.info_, nullptr); }
};

namespace {

// The bitmap of a load that must succeed; its rows top-down, as the PNG has them.
std::vector<std::uint8_t> LoadTopDown(PictureBench& bench, const std::string& path, std::uint32_t& width,
                                      std::uint32_t& height) {
    const PictureBench::Load load = bench.LoadFile(path);
    CHECK(load.result == S_OK);
    CHECK(bench.calls.empty());
    const PictureBitmap bitmap = BitmapOf(load.picture);
    if (load.picture) load.picture->Release();
    REQUIRE(bitmap.ok);
    CHECK(bitmap.bitCount == 32);
    CHECK(bitmap.height > 0);  // bottom-up
    width = static_cast<std::uint32_t>(bitmap.width);
    height = static_cast<std::uint32_t>(bitmap.height);
    const std::size_t stride = std::size_t(width) * 4;
    REQUIRE(bitmap.memory.size() == stride * height);
    std::vector<std::uint8_t> topDown(bitmap.memory.size());
    for (std::uint32_t y = 0; y < height; ++y) {
        std::memcpy(&topDown[y * stride], &bitmap.memory[(height - 1 - y) * stride], stride);
    }
    return topDown;
}

std::string Bytes(const std::uint8_t* p) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X", p[0], p[1], p[2], p[3]);
    return text;
}

// The file's picture, checked against the reference decode: within its
// tolerance, or byte for byte when asked and no gamma applies.
std::vector<std::uint8_t> CheckAgainstReference(PictureBench& bench, const std::string& path, bool exact = false) {
    const ReferencePicture expected = ReferenceDecode(path);
    REQUIRE(expected.ok);
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> got = LoadTopDown(bench, path, width, height);
    REQUIRE(width == expected.width);
    REQUIRE(height == expected.height);
    const bool byteForByte = exact && !expected.gamma;
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const int tolerance = byteForByte ? 0 : expected.tolerance[i];
        if (std::abs(int(got[i]) - int(expected.topDown[i])) > tolerance && ++wrong <= 3) {
            const std::size_t pixel = i / 4;
            FAIL_CHECK("pixel " << pixel % width << "," << pixel / width << ": " << Bytes(&got[pixel * 4])
                                << ", expected " << Bytes(&expected.topDown[pixel * 4])
                                << std::string(expected.gamma ? " (gamma)" : ""));
        }
    }
    CHECK(wrong == 0);
    return got;
}

struct ExactPixel {
    const char* file;
    std::size_t pixel;  // in the PNG's order: top row first
    std::uint8_t bytes[4];
};

}  // namespace

TEST_SUITE("picture_decode") {
    TEST_CASE("libpng's test images, every colour type and depth, match the reference decode") {
        PictureBench bench;
        std::size_t count = 0;
        for (const char* folder : {"pngsuite", "pngsuite/interlaced", "testpngs"}) {
            for (const std::string& image : LibpngTestImages(folder)) {
                CAPTURE(image);
                CheckAgainstReference(bench, LibpngTestImage(image));
                ++count;
            }
        }
        CHECK(count >= 150);
    }

    TEST_CASE("exact bytes where no gamma applies") {
        const ExactPixel cases[] = {
            {"rgb-123456.png", 0, {0x56, 0x34, 0x12, 0xFF}},
            {"png-named.bmp", 0, {0x56, 0x34, 0x12, 0xFF}},  // known by content, not name
            {"gray16-abcd.png", 0, {0xAB, 0xAB, 0xAB, 0xFF}},
            {"gray1-black-white.png", 0, {0x00, 0x00, 0x00, 0xFF}},
            {"gray1-black-white.png", 1, {0xFF, 0xFF, 0xFF, 0xFF}},
            // Transparent over 5,5,5 without bKGD, over the bKGD colour with it,
            // at either depth; opaque pixels keep their colour.
            {"rgba8.png", 0, {0x05, 0x05, 0x05, 0xFF}},
            {"rgba8.png", 1, {0x33, 0x22, 0x11, 0xFF}},
            {"rgba8-bkgd.png", 0, {0x30, 0x20, 0x10, 0xFF}},
            {"rgba8-bkgd.png", 1, {0x33, 0x22, 0x11, 0xFF}},
            {"rgba16.png", 0, {0x05, 0x05, 0x05, 0xFF}},
            {"rgba16.png", 1, {0x33, 0x22, 0x11, 0xFF}},
            {"rgba16-bkgd.png", 0, {0x50, 0x30, 0x10, 0xFF}},
            {"graya8.png", 0, {0x05, 0x05, 0x05, 0xFF}},
            {"graya8.png", 1, {0xA0, 0xA0, 0xA0, 0xFF}},
            {"graya16.png", 0, {0x05, 0x05, 0x05, 0xFF}},
            {"graya16.png", 1, {0xA0, 0xA0, 0xA0, 0xFF}},
            {"graya16-bkgd.png", 0, {0x30, 0x30, 0x30, 0xFF}},
            // Palette index 0 (red) has tRNS 0: the background shows.
            {"palette-trns.png", 0, {0x05, 0x05, 0x05, 0xFF}},
            {"palette-trns.png", 1, {0xFF, 0xFF, 0xFF, 0xFF}},
            {"palette-trns-bkgd.png", 0, {0xFF, 0xFF, 0xFF, 0xFF}},
            // The PNG's top row (red) first, its bottom row (blue) second.
            {"two-rows.png", 0, {0x00, 0x00, 0xFF, 0xFF}},
            {"two-rows.png", 1, {0xFF, 0x00, 0x00, 0xFF}},
        };
        PictureBench bench;
        for (const ExactPixel& c : cases) {
            const std::string file = c.file;
            CAPTURE(file);
            CAPTURE(c.pixel);
            std::uint32_t width = 0, height = 0;
            const std::vector<std::uint8_t> got = LoadTopDown(bench, PictureMedia(c.file), width, height);
            REQUIRE(got.size() >= (c.pixel + 1) * 4);
            CHECK(Bytes(&got[c.pixel * 4]) == Bytes(c.bytes));
        }
    }

    TEST_CASE(
        "an ICC profile changes no pixel: gamma comes from a gAMA chunk, and from an sRGB chunk as it always has") {
        // An image with partial alpha and the same image as a palette with tRNS,
        // each written with the colour information below, and two pixels of it
        // exactly: white at alpha 1 and 804020 at alpha 64.
        struct Colouring {
            const char* suffix;
            const char* sameAs;  // the colouring whose pixels these are, byte for byte
            const char* white1;
            const char* brown64;
        };
        const Colouring colourings[] = {
            // Composited as stored: 5 + 250/255 for white at alpha 1.
            {"", nullptr, "06 06 06 FF", "0C 14 24 FF"},
            // The sRGB profile image editors embed, and another one.
            {"-iccp-srgb", "", "06 06 06 FF", "0C 14 24 FF"},
            {"-iccp-other", "", "06 06 06 FF", "0C 14 24 FF"},
            // libpng gives an sRGB chunk gamma 0.45455: no change to the tones,
            // but compositing in linear light.
            {"-srgb", nullptr, "15 15 15 FF", "15 22 44 FF"},
            // Gamma 1.0 against the screen's 2.2: tones and compositing change.
            {"-gama1", nullptr, "15 15 15 FF", "35 48 63 FF"},
            // Before the gAMA chunk: the sRGB profile, and one libpng rejects.
            {"-iccp-srgb-gama1", "-gama1", "15 15 15 FF", "35 48 63 FF"},
            {"-iccp-gray-gama1", "-gama1", "15 15 15 FF", "35 48 63 FF"},
        };
        constexpr std::size_t kWhite1 = 1, kBrown64 = 3 * 9 + 3;
        PictureBench bench;
        std::map<std::string, std::vector<std::uint8_t>> pictures;
        for (const std::string image : {"alpha-rgba", "alpha-palette"}) {
            for (const Colouring& c : colourings) {
                const std::string name = image + c.suffix + ".png";
                CAPTURE(name);
                const std::vector<std::uint8_t> got = CheckAgainstReference(bench, PictureMedia(name.c_str()), true);
                REQUIRE(got.size() == 9 * 5 * 4);
                CHECK(Bytes(&got[kWhite1 * 4]) == std::string(c.white1));
                CHECK(Bytes(&got[kBrown64 * 4]) == std::string(c.brown64));
                if (c.sameAs != nullptr) CHECK(got == pictures.at(image + c.sameAs));
                // The palette holds the RGBA image's colours exactly.
                if (image == "alpha-palette") CHECK(got == pictures.at(std::string("alpha-rgba") + c.suffix));
                pictures[image + c.suffix] = got;
            }
        }
    }

    TEST_CASE("a two-row image lies bottom-up: the PNG's first row is the last in memory") {
        PictureBench bench;
        const PictureBench::Load load = bench.LoadFile(PictureMedia("two-rows.png"));
        REQUIRE(load.result == S_OK);
        const PictureBitmap bitmap = BitmapOf(load.picture);
        load.picture->Release();
        REQUIRE(bitmap.memory.size() == 8);
        CHECK(Bytes(&bitmap.memory[0]) == "FF 00 00 FF");  // blue, the bottom row
        CHECK(Bytes(&bitmap.memory[4]) == "00 00 FF FF");  // red, the top row
        CHECK(bitmap.width == 1);
        CHECK(bitmap.height == 2);
    }

    TEST_CASE("an interlaced image gives the same pixels as its non-interlaced twin") {
        PictureBench bench;
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA(PictureMedia("twin-interlaced-*.png").c_str(), &found);
        REQUIRE(search != INVALID_HANDLE_VALUE);
        std::size_t twins = 0;
        do {
            const std::string name = found.cFileName + std::strlen("twin-interlaced-");
            CAPTURE(name);
            std::uint32_t w1 = 0, h1 = 0, w2 = 0, h2 = 0;
            const auto interlaced = LoadTopDown(bench, PictureMedia(found.cFileName), w1, h1);
            const auto plain = LoadTopDown(bench, PictureMedia(("twin-plain-" + name).c_str()), w2, h2);
            CHECK(w1 == w2);
            CHECK(h1 == h2);
            CHECK(interlaced == plain);
            ++twins;
        } while (FindNextFileA(search, &found));
        FindClose(search);
        // Gray 1 to 16 bits, RGB, palette 1 to 8 bits, both alphas, with tRNS.
        CHECK(twins >= 20);
    }

    TEST_CASE("a PNG cut short inside its image data still gives a picture with the rows read before the cut") {
        PictureBench bench;
        std::uint32_t width = 0, height = 0, fullWidth = 0, fullHeight = 0;
        const auto full = LoadTopDown(bench, PictureMedia("noise.png"), fullWidth, fullHeight);
        // libpng's error comes from inside png_read_image and unwinds through its frames.
        for (const std::string file : {"cut-in-image.png", "corrupt-image.png"}) {
            CAPTURE(file);
            const auto cut = LoadTopDown(bench, PictureMedia(file.c_str()), width, height);
            REQUIRE(width == fullWidth);
            REQUIRE(height == fullHeight);
            const std::size_t stride = std::size_t(width) * 4;
            std::size_t same = 0;
            while (same < height && std::memcmp(&cut[same * stride], &full[same * stride], stride) == 0) ++same;
            // The image data stops about half way: the top rows are the image's, the rest are not.
            CHECK(same >= height / 8);
            CHECK(same < height);
        }
    }

    TEST_CASE("a file larger than the reader reads in one piece: the same pixels, and a cut after the first piece") {
        PictureBench bench;
        std::uint32_t width = 0, height = 0;
        HANDLE file = CreateFileA(PictureMedia("noise-large.png").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        REQUIRE(file != INVALID_HANDLE_VALUE);
        LARGE_INTEGER size{};
        GetFileSizeEx(file, &size);
        CloseHandle(file);
        REQUIRE(size.QuadPart > (4 << 20) * 10 / 9);
        const auto full = CheckAgainstReference(bench, PictureMedia("noise-large.png"), true);
        const auto cut = LoadTopDown(bench, PictureMedia("cut-large.png"), width, height);
        REQUIRE(cut.size() == full.size());
        const std::size_t stride = std::size_t(width) * 4;
        std::size_t same = 0;
        while (same < height && std::memcmp(&cut[same * stride], &full[same * stride], stride) == 0) ++same;
        // Cut at nine tenths, past the first 4 MiB: the rows up to there are the image's.
        CHECK(same >= height * 8 / 10);
        CHECK(same < height);
    }

    TEST_CASE("libpng's crasher images end in a picture or in the host's method, and nothing else") {
        PictureBench bench;
        for (const std::string& image : LibpngTestImages("testpngs/crashers")) {
            CAPTURE(image);
            const std::size_t before = bench.calls.size();
            const PictureBench::Load load = bench.LoadFile(LibpngTestImage(image));
            if (load.result == S_OK) {
                CHECK(BitmapOf(load.picture).ok);
                load.picture->Release();
                CHECK(bench.calls.size() == before);
            } else {
                CHECK(load.result == kHostPictureResult);
                CHECK(bench.calls.size() == before + 1);
            }
        }
    }

    TEST_CASE("the reader: libpng's own version, rows of width 32-bit pixels, and the edges of its steps") {
        // The read structure is made with the header's version string: it must be the linked library's.
        CHECK(std::string(png_get_libpng_ver(nullptr)) == PNG_LIBPNG_VER_STRING);
        {
            PngFile reader;
            REQUIRE(PngFileProbe::Png(reader) != nullptr);
            REQUIRE(reader.Open(PictureMedia("rgba16.png").c_str()));
            CHECK(reader.Width() == 3);
            CHECK(reader.Height() == 1);
            CHECK(reader.RowBytes() == 3 * 4);
            CHECK(reader.IsOpen());
        }
        {
            PngFile reader;
            std::uint8_t pixels[4] = {};
            CHECK_FALSE(reader.ReadRows(pixels));  // nothing opened
            CHECK_FALSE(reader.Open(nullptr));
            CHECK_FALSE(reader.IsOpen());
        }
        {
            // As when libpng could not make its structures.
            PngFile reader;
            PngFileProbe::DestroyStructures(reader);
            CHECK_FALSE(reader.Open(PictureMedia("rgb-123456.png").c_str()));
            CHECK_FALSE(reader.IsOpen());
        }
        {
            // A header error: the file is closed, libpng's structures wait for the destructor.
            PngFile reader;
            CHECK_FALSE(reader.Open(PictureMedia("bad-depth.png").c_str()));
            CHECK_FALSE(reader.IsOpen());
            CHECK(PngFileProbe::Png(reader) != nullptr);
        }
    }
}
