// The decoders read files by path, as in the plug-in: each input is written to
// one temporary file of this process, rewritten for every run and gone with
// the process.
#pragma once

#include <cstddef>
#include <cstdint>

// The path of the file that now holds exactly `size` bytes of `data`.
const char* WriteInputFile(const std::uint8_t* data, std::size_t size);
