// The BGA picture loads: the host's BGA loader detoured at its entry, four
// picture sites rerouted to BgaLoadHook, and the black placeholder surface.
#pragma once

#include <cstdint>
#include <string>

// Entered as the host's BGA loader: path is the address of a host string
// variable, surface the host's surface variable, desc its 232-byte surface
// description record. Returns a 16-bit Boolean (-1 loaded, 0 not).
extern "C" std::int16_t __stdcall BgaLoadDetour(void** path, void** surface, void* desc);

// Entered at the four picture sites, by a JMP after a PUSH of the address the
// host goes on at: path is a host string (by value), desc the surface
// description record, surface the surface variable. S_OK when the picture
// loaded; E_FAIL when no picture file exists or the loader failed.
extern "C" std::int32_t __stdcall BgaLoadHook(void* path, void* desc, void** surface);

// The steps of one BGA load, shared with the movie slots so that the host's
// name is converted once for all the lookups of a load:
// the host string's text as an ANSI path; false when it could not be made.
bool BgaFileName(void* hostText, std::string& path) noexcept;
// The detour's work on that path: the first existing picture under a picture
// extension through the host's own loader body, else the placeholder. The
// result is BgaLoadDetour's; found tells which of the two answered.
struct BgaPictureLoad {
    bool found;
    std::int16_t result;
};
BgaPictureLoad LoadBgaPicture(std::string& path, void** surface, void* desc);

// The log's line for one BGA load: the name the host asked for, the lookup's
// answer (`path` the file found) and the 16-bit result. `slot` names the
// slot's BMSID, or is null.
void LogBgaLoad(void* hostText, const char* slot, const std::string& path, const BgaPictureLoad& load) noexcept;
// A BMSID as the chart names its slot, in two base-36 digits ("01", "ZZ").
struct SlotName {
    explicit SlotName(std::int32_t BMSID) noexcept;
    char text[16];
};

// A black 16x16 surface made through mDDraw into the surface variable:
// -1 when made, 0 when the surface could not be created.
std::int16_t CreatePlaceholderSurface(void* desc, void** surface);
