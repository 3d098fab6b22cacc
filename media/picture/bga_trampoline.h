// The host's own BGA loader, reached past the JMP that detours its entry.
#pragma once

#include <cstdint>

// Runs the loader's six prologue bytes, then its body; takes the loader's
// arguments and gives its 16-bit result.
extern "C" std::int16_t __stdcall BgaLoadTrampoline(void** path, void** surface, void* desc);
