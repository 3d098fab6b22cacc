#include "host/plugin_log.h"

#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <iterator>

namespace PluginLog {

namespace Detail {
bool gOn = false;
}

namespace {

HANDLE gFile = nullptr;  // null while closed
DWORD gStart = 0;
std::uint32_t gWritten = 0;

// Room kept below the limit for the last line: its time and text.
constexpr std::uint32_t kStopReserve = 64;
constexpr std::size_t kLineBytes = 3072;
constexpr char kCut[] = "...";

// The position at or before `at` where text can end without splitting a
// UTF-8 sequence.
std::size_t Utf8Boundary(const char* text, std::size_t at) {
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
}

void Stop() {
    Detail::gOn = false;
    CloseHandle(gFile);
    gFile = nullptr;
}

bool WriteAll(const char* text, std::size_t length) {
    DWORD done = 0;
    return WriteFile(gFile, text, static_cast<DWORD>(length), &done, nullptr) != 0 && done == length;
}

// The seconds since Open, right-aligned so that the texts line up.
std::size_t PutTime(char* line, std::size_t size) {
    const DWORD ms = GetTickCount() - gStart;
    const int length = std::snprintf(line, size, "%5lu.%03lu ", static_cast<unsigned long>(ms / 1000),
                                     static_cast<unsigned long>(ms % 1000));
    return length > 0 ? static_cast<std::size_t>(length) : 0;
}

void WriteStopLine() {
    char line[kStopReserve];
    const std::size_t time = PutTime(line, sizeof line);
    const int length = std::snprintf(line + time, sizeof line - time, "%s\r\n", kStopLine);
    if (length > 0) WriteAll(line, time + static_cast<std::size_t>(length));
    Stop();
}

void Append(const char* text, std::size_t length) {
    if (gWritten + length + kStopReserve > kLimitBytes) {
        WriteStopLine();
    } else if (WriteAll(text, length)) {
        gWritten += static_cast<std::uint32_t>(length);
    } else {
        Stop();
    }
}

}  // namespace

void Open(const char* path) noexcept {
    if (Detail::gOn) Stop();
    // Readable while the player runs, so that it can be looked at during play.
    HANDLE file =
        CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    gFile = file;
    gStart = GetTickCount();
    gWritten = 0;
    Detail::gOn = true;
    // Notepad of older Windows takes UTF-8 for the ANSI code page without it.
    constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
    Append(kByteOrderMark, sizeof kByteOrderMark - 1);
}

void Line(const char* format, ...) noexcept {
    if (!Detail::gOn) return;
    char line[kLineBytes];
    const std::size_t time = PutTime(line, sizeof line);
    // Two bytes stay for CRLF.
    const std::size_t room = sizeof line - time - 2;
    va_list args;
    va_start(args, format);
    const int text = std::vsnprintf(line + time, room, format, args);
    va_end(args);
    if (text < 0) return;
    std::size_t end = time + static_cast<std::size_t>(text);
    if (static_cast<std::size_t>(text) >= room) {
        end = Utf8Boundary(line, time + room - sizeof kCut);
        std::memcpy(line + end, kCut, sizeof kCut - 1);
        end += sizeof kCut - 1;
    }
    line[end] = '\r';
    line[end + 1] = '\n';
    Append(line, end + 2);
}

Name::Name(const wchar_t* text) noexcept : text_{} {
    if (text != nullptr) FromWide(text, std::wcslen(text));
}

Name::Name(const char* ansi) noexcept : text_{} {
    if (ansi == nullptr) return;
    // One ANSI byte gives at most one UTF-16 unit, so a cut input always fits;
    // and a cut one is longer in UTF-8 than the name's room, so FromWide marks
    // the cut.
    wchar_t wide[1024];
    const std::size_t length = std::min(std::strlen(ansi), std::size(wide));
    const int units =
        MultiByteToWideChar(CP_ACP, 0, ansi, static_cast<int>(length), wide, static_cast<int>(std::size(wide)));
    if (units > 0) FromWide(wide, static_cast<std::size_t>(units));
}

void Name::FromWide(const wchar_t* text, std::size_t length) noexcept {
    // The longest sequence is four bytes; room stays for the cut mark.
    const std::size_t last = sizeof text_ - sizeof kCut - 4;
    std::size_t out = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (out >= last) {
            std::memcpy(text_ + out, kCut, sizeof kCut);
            return;
        }
        std::uint32_t c = static_cast<std::uint16_t>(text[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint16_t>(text[++i]) - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;  // a lone surrogate
        }
        if (c < 0x80) {
            text_[out++] = static_cast<char>(c);
        } else if (c < 0x800) {
            text_[out++] = static_cast<char>(0xC0 | (c >> 6));
            text_[out++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text_[out++] = static_cast<char>(0xE0 | (c >> 12));
            text_[out++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text_[out++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text_[out++] = static_cast<char>(0xF0 | (c >> 18));
            text_[out++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            text_[out++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text_[out++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    text_[out] = 0;
}

const char* Name::File() const {
    const char* file = text_;
    for (const char* c = text_; *c != 0; ++c) {
        if (*c == '\\' || *c == '/') file = c + 1;
    }
    return file;
}

ListText::ListText(const char* const* entries) noexcept : text_{} {
    std::size_t out = 0;
    for (const char* const* entry = entries; *entry != nullptr; ++entry) {
        const int n = std::snprintf(text_ + out, sizeof text_ - out, out == 0 ? "%s" : " %s", *entry);
        if (n < 0 || out + static_cast<std::size_t>(n) >= sizeof text_) return;
        out += static_cast<std::size_t>(n);
    }
}

}  // namespace PluginLog
