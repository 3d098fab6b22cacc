// The movie BGA slots of the play screen: a Movie per BGA slot that names a
// movie file, started when the host switches its BGA to the slot, placed over
// the host's BGA area every frame, and destroyed by the host's stop-all.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "movie/movie.h"

// The host's BGA slot numbers: a chart's two-character base-36 slot names.
inline constexpr std::int32_t kMovieSlotCount = 1296;

// Reached by the CALL of the host's BGA loader in its per-slot load, with the
// loader's three arguments; its stub takes the BMSID from the host routine's frame.
extern "C" void BgaSlotLoadHook();
// The hook's body: stdcall, removes all four words. A slot whose name has a
// movie file gets its Movie and the placeholder; any other goes the way of
// the BGA loader's detour.
extern "C" std::int16_t __stdcall BgaSlotLoadBody(std::int32_t BMSID, void** path, void** surface, void* desc);

// Builds and keeps the Movie of one slot; a slot that already has one keeps it.
// Where it failed, for the log (step null: the slot has its new Movie).
MovieFailure CreateMovieForSlot(std::int32_t BMSID, const std::wstring& fileName);

// In place of hostFrameRoutine: stdcall, no arguments; returns its result.
extern "C" std::uint32_t __stdcall MovieFrameHook();

// Reached by the host's two calls of hostStopAllTail, into which its stub goes
// on once the body has stopped the current movie and destroyed them all.
extern "C" void MovieStopAllHook();
extern "C" void __stdcall MovieStopAllBody();

// The host window's procedure, forwarding every message to hostWindowProc.
extern "C" LRESULT __stdcall WindowProcHook(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
