#include "media/bga_trampoline.h"

#include "host/host_profile.h"

// The loader's body expects the frame of the six bytes the detour overwrote,
// exactly as the host has them (push ebp; mov ebp, esp; sub esp, 0x18); it
// then returns straight to this stub's caller.
extern "C" __attribute__((naked)) std::int16_t __stdcall BgaLoadTrampoline(void** path, void** surface, void* desc) {
    asm volatile(
        ".byte 0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x18\n\t"
        "pushl %0\n\t"
        "ret"
        :
        : "i"(HostProfile::hostBgaLoaderBody));
}
