// The pixels a PNG should give in the host's bitmap, worked out apart from the
// plug-in's transformations: libpng reads only the raw samples (unpacked,
// full depth, deinterlaced), and the palette, tRNS, 16-to-8 reduction,
// compositing over the background and gamma are applied here, in the order
// the bitmap's layout asks for them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ReferencePicture {
    bool ok = false;
    std::uint32_t width = 0, height = 0;
    bool gamma = false;                   // a gamma correction applies
    std::vector<std::uint8_t> topDown;    // B, G, R, 0xFF per pixel, the PNG's top row first
    std::vector<std::uint8_t> tolerance;  // per byte: 0 exact; more where rounding may differ
};

ReferencePicture ReferenceDecode(const std::string& path);
