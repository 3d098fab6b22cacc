/*
 * Reads a file front to back through one Win32 handle, counting delivered bytes so Remaining can
 * subtract them from the file's current size. Open must succeed before Read; a stamp it took
 * outlives Close.
 */
#include "media/picture/win32_png_source.h"

bool Win32PngSource::Open(const char* path) {
    Close();
    // The sharing the C runtime's fopen asks for.
    file_ = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    position_ = 0;
    // Otherwise a reopened source could report the previous file's stamp.
    hasStamp_ = false;
    if (file_ == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    FILETIME written;
    // Failure here leaves the open successful; only Stamp returns false.
    if (stamped_ && GetFileSizeEx(file_, &size) && GetFileTime(file_, nullptr, nullptr, &written)) {
        size_ = static_cast<std::uint64_t>(size.QuadPart);
        writeTime_ = (std::uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime;
        hasStamp_ = true;
    }
    return true;
}

bool Win32PngSource::Stamp(std::uint64_t& size, std::uint64_t& writeTime) const {
    size = size_;
    writeTime = writeTime_;
    return hasStamp_;
}

std::size_t Win32PngSource::Read(void* out, std::size_t bytes) {
    DWORD read = 0;
    const DWORD asked = bytes > MAXDWORD ? MAXDWORD : static_cast<DWORD>(bytes);
    // An error and the end of the file both give 0.
    if (!ReadFile(file_, out, asked, &read, nullptr)) return 0;
    position_ += read;
    return read;
}

std::uint64_t Win32PngSource::Remaining() {
    LARGE_INTEGER size;
    // Writers are allowed, so the file may shrink: size 100 at position 120 gives 0, not a wrapped
    // difference.
    if (!GetFileSizeEx(file_, &size) || static_cast<std::uint64_t>(size.QuadPart) < position_) return 0;
    return static_cast<std::uint64_t>(size.QuadPart) - position_;
}

void Win32PngSource::Close() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    // Makes a repeated Close harmless, as when the destructor follows one.
    file_ = INVALID_HANDLE_VALUE;
}
