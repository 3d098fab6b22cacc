#include "host/host_profile.h"
#include "media/sound_hook.h"

// The host returns here with its sound object in ESI and expects to go on at
// hostSoundCaveReturn with every register, the flags and the stack as they were.
extern "C" __attribute__((naked)) void SoundLoadedCave() {
    asm volatile(
        "movw $0xFFFF, %c0(%%esi)\n\t"  // the object's loaded flag: Visual Basic True
        "pushl %1\n\t"
        "ret"
        :
        : "i"(HostProfile::hostSoundLoadedFlagOffset), "i"(HostProfile::hostSoundCaveReturn));
}
