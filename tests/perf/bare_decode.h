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

// Reads the PNG with the transformations the picture hook asks libpng for
// (8-bit BGRX, transparency composited over the same background) into dst,
// bottom row first. rows is scratch space kept across calls.
bool BarePngDecode(const char* path, std::uint8_t* dst, std::size_t capacity,
                   std::vector<std::uint8_t*>& rows, std::uint32_t& width, std::uint32_t& height);

// FNV-1a over bytes: decoded output compared across decoders.
std::uint64_t Fingerprint(const void* data, std::size_t bytes);
