#include "host/host_profile.h"
#include "tweaks/window_restore.h"

// The host's routine expects its caller's arguments and return address on the
// stack exactly as the host's call left them, so the body runs as a plain call
// in between and the hook leaves by a jump.
extern "C" __attribute__((naked)) void WindowRestoreHook() {
    asm volatile(
        "call %P0\n\t"
        "pushl %1\n\t"
        "ret"
        :
        : "i"(&RestoreWindowPosition), "i"(HostProfile::hostWindowRestoreTail));
}
