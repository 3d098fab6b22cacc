// Pictures as a kind of file decoded ahead (media/ahead/): PNG files decoded
// to the rows the picture hook would write into its DIB section, in memory
// of their own. Nothing of GDI, COM or the host.
#pragma once

#include <cstdint>
#include <memory>

#include "media/ahead/decode_ahead.h"

class PngFileSource;

// A DIB section of more bytes than a 32-bit process can map is never made;
// GDI's own size arithmetic is not trusted to notice a product that wraps.
inline constexpr std::uint64_t kMaxDibBytes = 0x7FFFFFFF;

// The rows of one whole PNG decoded ahead: the DIB section's memory as the
// hook would leave it, bottom-up.
struct RowsAhead final : DecodeAhead::Decoded {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::unique_ptr<std::uint8_t[]> memory;
};

// A worker's decode of the PNG at `path`, read through `source`: the whole
// image in a block of its own, admitted before it is made, or null (not a PNG,
// too large, refused room, no memory, or cut short). No Windows header
// behind it: it builds natively as well.
std::unique_ptr<RowsAhead> DecodeRowsAhead(PngFileSource& source, const char* path, DecodeAhead::Admission& admission);

// The pictures' kind: the ini's PicturePrefetch switches it.
DecodeAhead::Kind& PicturesAhead();
