#include "tests/movie/movie_files.h"

#include <windows.h>

#include "bench/bench.h"

std::string MovieFilePath(const char* name) { return BenchFolder() + "\\..\\..\\movie-files\\" + name; }

std::wstring Wide(const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                      static_cast<int>(wide.size()));
    wide.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    return wide;
}
