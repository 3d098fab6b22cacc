// The decoders alone, called as a program without the plug-in calls them:
// the yardstick the hooks are measured against. Builds for the bench and, with
// Debian's libraries, natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Decodes the whole Ogg Vorbis file into dst with ov_read, little-endian
// signed 16-bit. Returns the bytes decoded, or -1 when it is not Ogg Vorbis.
long BareOggDecode(const char* path, char* dst, long capacity);
// The bytes of PCM the file decodes to (frames x channels x 2), -1 if none.
long BareOggPcmBytes(const char* path);

// Where a decode writes its rows: asked once the header is read, returns
// width x height x 4 bytes of memory, or null to stop.
using PixelTarget = std::uint8_t* (*)(void* context, std::uint32_t width, std::uint32_t height);

// Reads the PNG with the transformations the picture hook asks libpng for
// (8-bit BGRX, transparency composited over the same background) into the
// target's memory, bottom row first. rows is scratch space kept across calls.
bool BarePngDecode(const char* path, PixelTarget target, void* context, std::vector<std::uint8_t*>& rows);

// A block made once: the target of the bare read.
struct PixelBlock {
    std::vector<std::uint8_t> bytes;
    std::uint32_t width = 0, height = 0;
    static std::uint8_t* Target(void* block, std::uint32_t width, std::uint32_t height);
};

// FNV-1a over bytes: decoded output compared across decoders.
std::uint64_t Fingerprint(const void* data, std::size_t bytes);
