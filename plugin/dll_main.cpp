#include <windows.h>

#include "media/ahead/decode_ahead.h"
#include "plugin/installer.h"
#include "plugin/module.h"

// The host build imports this item from the plug-in, which is how Windows comes
// to load the plug-in before any host code runs. Nothing reads it.
extern "C" {
char DummyMessage[49] =
    "\x82\xb1\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcd\x20\x54\x65\x72\x76\x61\x6e\x69\x78\x20"
    "\x82\xcc\x8a\x67\x92\xa3\x83\x76\x83\x89\x83\x4f\x83\x43\x83\x93\x96\x7b\x91\xcc\x82\xc5\x82\xb7";
}

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        gModule = module;
        // The loader refuses this for a module with TLS, as this one has (the
        // C runtime's): each thread's detach still runs and gives back the
        // runtime's per-thread state, a decode-ahead worker's too.
        DisableThreadLibraryCalls(module);
        PrePatch();
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        // FreeLibrary: the decode-ahead workers each hold a reference, so
        // none is left now. At process exit (reserved set) the system has
        // ended them, perhaps holding a lock: nothing is touched then.
        DecodeAhead::End();
    }
    return TRUE;
}
