// Any bytes as a chart's picture file, through the plug-in's own reader (with
// every transformation it sets) into rows sized from the header, with a guard
// region after them: what the picture hook does between the file's name and
// the picture.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/run_input.h"
#include "media/picture/png_decode.h"

namespace {

// Bitmaps beyond this are refused as CreateDIBSection refuses one too large
// for the process; the bound keeps runs small.
constexpr std::uint64_t kMaxPixelBytes = 4u << 20;
constexpr std::size_t kGuardBytes = 4096;
constexpr std::uint8_t kUntouched = 0xA5;
constexpr std::uint8_t kGuard = 0x5A;

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

void DecodeFile(const char* path) {
    PngFile reader;
    if (!reader.Open(path)) {
        Require(!reader.IsOpen());
        return;
    }
    Require(reader.IsOpen() && reader.Width() != 0 && reader.Height() != 0);
    // Every row the transformations produce is exactly width 32-bit pixels.
    Require(reader.RowBytes() == std::size_t{reader.Width()} * 4);
    const std::uint64_t pixelBytes = std::uint64_t{reader.Width()} * reader.Height() * 4;
    if (pixelBytes > kMaxPixelBytes) return;

    std::vector<std::uint8_t> bitmap;
    {
        const HostAllocations host;
        bitmap.assign(pixelBytes + kGuardBytes, kUntouched);
    }
    std::memset(bitmap.data() + pixelBytes, kGuard, kGuardBytes);
    const bool complete = reader.ReadRows(bitmap.data());
    for (std::size_t i = 0; i < kGuardBytes; ++i) Require(bitmap[pixelBytes + i] == kGuard);
    if (complete) {
        // Every pixel written, opaque.
        for (std::uint64_t i = 3; i < pixelBytes; i += 4) Require(bitmap[i] == 0xFF);
    }
}
