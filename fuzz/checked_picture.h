// The picture targets' decode on the host's thread: the plug-in's own reader
// (with every transformation it sets) into the rows of a bitmap sized from
// the header, with a guard region after them, as the picture hook decodes
// between the file's name and the picture.
#pragma once

#include <cstdint>
#include <vector>

void Require(bool condition);

// Bitmaps beyond this are refused as CreateDIBSection refuses one too large
// for the process; the bound keeps runs small.
inline constexpr std::uint64_t kMaxPixelBytes = 4u << 20;

struct HostRows {
    bool opened = false;
    bool made = false;      // a bitmap was made for the rows: opened, and within kMaxPixelBytes
    bool complete = false;  // every row decoded
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // the bitmap's rows, bottom-up, without the guard
};

// The host thread's decode of the file at `path`, checked: a refused file
// leaves the reader closed, rows are exactly width pixels, nothing is written
// past the bitmap, and a complete image is opaque.
HostRows DecodeAsHost(const char* path);
