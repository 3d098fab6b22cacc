/*
 * Reads the plug-in's log from disk and turns it into a list of line texts, checking the format on
 * the way. LogTexts takes the raw bytes from LogBytes and has SplitTime cut the time off each
 * line. A LogWatch stores the line count at its construction and later returns the texts past that
 * count. Each call reads the whole file afresh, so nothing is cached between calls.
 */
#include "tests/log/log_reader.h"

#include <doctest/doctest.h>

#include <windows.h>

#include <fstream>
#include <iterator>

#include "bench/bench.h"

std::string LogPath() { return BenchFolder() + "\\_zqnfiles\\tervanix.log"; }

bool LogExists() {
    const DWORD attributes = GetFileAttributesA(LogPath().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string LogBytes() {
    // The plug-in shares the file for reading only.
    HANDLE file = CreateFileA(LogPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    std::string bytes;
    char chunk[65536];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0) bytes.append(chunk, read);
    CloseHandle(file);
    return bytes;
}

namespace {

// "    0.012 " and the rest of the line; false when the time is not there.
bool SplitTime(const std::string& line, unsigned long& ms, std::string& text) {
    std::size_t at = 0;
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t digits = at;
    unsigned long seconds = 0;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') seconds = seconds * 10 + (line[at++] - '0');
    // A point, three digits and a space make five characters. The size test also keeps line[at +
    // 4] below inside the string; a line with an empty text still passes.
    if (at == digits || at + 5 > line.size() || line[at] != '.') return false;
    unsigned long fraction = 0;
    for (int i = 1; i <= 3; ++i) {
        const char c = line[at + i];
        if (c < '0' || c > '9') return false;
        fraction = fraction * 10 + (c - '0');
    }
    if (line[at + 4] != ' ') return false;
    // "    0.012 go" has seconds 0 and fraction 12, so ms is 12 and text is "go".
    ms = seconds * 1000 + fraction;
    text = line.substr(at + 5);
    return true;
}

}  // namespace

std::vector<std::string> LogTexts() {
    const std::string bytes = LogBytes();
    // A log that cannot be opened comes back as "" and ends the test case here too.
    REQUIRE(bytes.compare(0, 3, "\xEF\xBB\xBF") == 0);
    std::vector<std::string> texts;
    unsigned long last = 0;
    std::size_t at = 3;
    while (at < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", at);
        REQUIRE_MESSAGE(end != std::string::npos, "a line without CRLF: " << bytes.substr(at));
        const std::string line = bytes.substr(at, end - at);
        unsigned long ms = 0;
        std::string text;
        REQUIRE_MESSAGE(SplitTime(line, ms, text), "a line without its time: " << line);
        CHECK(ms >= last);
        last = ms;
        // The line was cut at the first CRLF, so what this catches is a bare LF.
        CHECK(text.find('\n') == std::string::npos);
        texts.push_back(text);
        at = end + 2;
    }
    // Every byte is UTF-8.
    CHECK(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0) >
          0);
    return texts;
}

LogWatch::LogWatch() : lines_(LogTexts().size()) {}

std::vector<std::string> LogWatch::NewTexts() const {
    const std::vector<std::string> texts = LogTexts();
    // If the log now has fewer lines than at the start, the min keeps the iterator in range and
    // the result is empty.
    return {texts.begin() + static_cast<std::ptrdiff_t>(std::min(lines_, texts.size())), texts.end()};
}
