// Files and folders as the tests of every folder make and read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A Linux path of the build as Wine sees it (Z: is /).
std::string WinePath(const std::string& unixPath);
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
// A new, empty folder beside the bench; each name once per scenario.
std::string FreshFolder(const char* name);
