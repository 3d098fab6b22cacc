/*
 * Defines the way into the host's BGA loader that bypasses its detoured entry.
 */
#include "media/picture/bga_trampoline.h"

#include "host/host_profile.h"
#include "host/stubs.h"

HOST_TRAMPOLINE(std::int16_t __stdcall BgaLoadTrampoline(void** path, void** surface, void* desc),
                HostProfile::hostBgaLoaderPrologue, HostProfile::hostBgaLoaderBody)
