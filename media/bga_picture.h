// The BGA picture loads: the host's BGA loader detoured at its entry, four
// picture sites rerouted to BgaLoadHook, and the black placeholder surface.
#pragma once

#include <cstdint>

// Entered as the host's BGA loader: path is the address of a host string
// variable, surface the host's surface variable, desc its 232-byte surface
// description record. Returns a 16-bit Boolean (-1 loaded, 0 not).
extern "C" std::int16_t __stdcall BgaLoadDetour(void** path, void** surface, void* desc);

// A black 16x16 surface made through mDDraw into the surface variable:
// -1 when made, 0 when the surface could not be created.
std::int16_t CreatePlaceholderSurface(void* desc, void** surface);
