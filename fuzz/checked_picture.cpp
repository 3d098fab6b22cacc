/*
 * Decodes a picture file into rows sized from its header and aborts the run through Require when
 * the reader breaks a checked rule. DecodeAsHost sets opened, made and complete in that order, so
 * an early return shows the caller how far the decode came.
 */
#include "fuzz/checked_picture.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "fuzz/run_input.h"
#include "media/picture/png_decode.h"

namespace {

constexpr std::size_t kGuardBytes = 4096;
// Differs from 0xFF, so a pixel the decode skipped fails the opacity check.
constexpr std::uint8_t kUntouched = 0xA5;
constexpr std::uint8_t kGuard = 0x5A;

}  // namespace

void Require(bool condition) {
    if (!condition) std::abort();
}

HostRows DecodeAsHost(const char* path) {
    HostRows out;
    PngFile reader;
    if (!reader.Open(path)) {
        Require(!reader.IsOpen());
        return out;
    }
    out.opened = true;
    Require(reader.IsOpen() && reader.Width() != 0 && reader.Height() != 0);
    // Every row the transformations produce is exactly width 32-bit pixels.
    Require(reader.RowBytes() == std::size_t{reader.Width()} * 4);
    out.width = reader.Width();
    out.height = reader.Height();
    const std::uint64_t pixelBytes = std::uint64_t{reader.Width()} * reader.Height() * 4;
    // The product is 64-bit, so large dimensions cannot wrap under the bound: 1024 x 1024 x 4 just
    // fits, 1025 x 1024 does not.
    if (pixelBytes > kMaxPixelBytes) return out;

    std::vector<std::uint8_t>& bitmap = out.pixels;
    {
        const HostAllocations host;
        bitmap.assign(pixelBytes + kGuardBytes, kUntouched);
    }
    out.made = true;
    std::memset(bitmap.data() + pixelBytes, kGuard, kGuardBytes);
    out.complete = reader.ReadRows(bitmap.data());
    for (std::size_t i = 0; i < kGuardBytes; ++i) Require(bitmap[pixelBytes + i] == kGuard);
    if (out.complete) {
        // Every pixel written, opaque.
        for (std::uint64_t i = 3; i < pixelBytes; i += 4) Require(bitmap[i] == 0xFF);
    }
    // Shrinking drops the guard without a new allocation.
    bitmap.resize(pixelBytes);
    return out;
}
