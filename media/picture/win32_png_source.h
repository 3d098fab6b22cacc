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
    // `stamped`: each open also reads the file's stamp from the handle,
    // before any byte is read.
    explicit Win32PngSource(bool stamped) : stamped_(stamped) {}
    ~Win32PngSource() { Close(); }
    Win32PngSource(const Win32PngSource&) = delete;
    Win32PngSource& operator=(const Win32PngSource&) = delete;

    bool Open(const char* path) override;
    std::size_t Read(void* out, std::size_t bytes) override;
    std::uint64_t Remaining() override;
    void Close() override;

    // For a stamped source: the open file's size and last-write time (as
    // FILETIME's 64 bits) as it was opened. False when they could not be read.
    bool Stamp(std::uint64_t& size, std::uint64_t& writeTime) const;

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    bool stamped_ = false;
    bool hasStamp_ = false;
    std::uint64_t size_ = 0;
    std::uint64_t writeTime_ = 0;
    std::uint64_t position_ = 0;
};
