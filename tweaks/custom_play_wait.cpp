#include "tweaks/custom_play_wait.h"

#include <windows.h>

#include "host/host_call.h"

namespace HP = HostProfile;

std::int32_t __stdcall CustomPlayWait(std::uint32_t value) {
    // The host's routine takes a pointer to the value the host passed: the
    // hook's own argument slot on the host's stack.
    HostRoutine<void(__stdcall*)(std::uint32_t*)>(HP::hostPlayWaitPrelude)(&value);
    const auto tick = HostRoutine<void(__stdcall*)(std::int32_t, std::int32_t, std::int32_t)>(HP::hostPlayWaitTick);
    SHORT state;
    // Only "down now" counts: a press and release between two tests is not a start.
    while (((state = GetAsyncKeyState(VK_RETURN)) & 0x8000) == 0) {
        tick(0, -1, 0);
        // Lets the host handle its events while the play screen waits.
        HostRuntime::WaitPassCall();
    }
    return state;
}
