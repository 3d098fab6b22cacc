// The movie files ffmpeg made at build time, beside the scenario folders.
#pragma once

#include <string>

#include "tests/support/text.h"  // Wide

std::string MovieFilePath(const char* name);
