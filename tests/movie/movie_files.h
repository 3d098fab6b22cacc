// The movie files ffmpeg made at build time, beside the scenario folders.
#pragma once

#include <string>

std::string MovieFilePath(const char* name);
std::wstring Wide(const std::string& text);
