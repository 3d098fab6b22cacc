// The custom specified play mode: the host's call of hostPlayWaitPrelude at
// hostPlayWaitCall reaches CustomPlayWait, which then holds the play screen
// until Enter is down.
#pragma once

#include <cstdint>

// Entered as hostPlayWaitPrelude: stdcall, the host's one 32-bit value. EAX
// holds the last key state read (its low 16 bits are GetAsyncKeyState's).
std::int32_t __stdcall CustomPlayWait(std::uint32_t value);
