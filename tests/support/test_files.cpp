/*
 * File helpers for the tests: they turn Unix paths into Wine's form, carry whole files to and from
 * memory and make a test's folder. A path that cannot be read, written or created ends the running
 * test case through REQUIRE.
 */
#include "tests/support/test_files.h"

#include <windows.h>

#include <doctest/doctest.h>

#include <fstream>
#include <iterator>

#include "bench/bench.h"

std::string WinePath(const std::string& unixPath) {
    std::string path = "Z:" + unixPath;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    REQUIRE_MESSAGE(in.good(), "cannot read " << path);
    // An empty file gives an empty vector and no failure, as good() is asked before the reading
    // reaches the end.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    REQUIRE_MESSAGE(out.good(), "cannot write " << path);
}

std::string FreshFolder(const char* name) {
    const std::string folder = BenchFolder() + "\\" + name;
    // A scenario's folder is new for every run, so an existing one is a test
    // that reuses a name.
    REQUIRE_MESSAGE(CreateDirectoryA(folder.c_str(), nullptr), folder << " exists already");
    return folder;
}
