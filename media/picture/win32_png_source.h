// A picture's file through the system's own calls: under Wine the C
// runtime's fopen and fclose cost twice CreateFile and CloseHandle, which a
// small picture's load notices. Safe on any thread.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "media/picture/png_decode.h"

class Win32PngSource final : public PngFileSource {
public:
    Win32PngSource() = default;
    ~Win32PngSource() { Close(); }
    Win32PngSource(const Win32PngSource&) = delete;
    Win32PngSource& operator=(const Win32PngSource&) = delete;

    bool Open(const char* path) override;
    std::size_t Read(void* out, std::size_t bytes) override;
    std::uint64_t Remaining() override;
    void Close() override;

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::uint64_t position_ = 0;
};
