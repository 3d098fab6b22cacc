/*
 * Defines only the hook's entry stub, apart from the body it runs.
 */
#include "host/entry_stubs.h"
#include "host/host_profile.h"
#include "tweaks/window_restore.h"

HOST_BODY_THEN_JUMP(WindowRestoreHook, RestoreWindowPosition, HostProfile::hostWindowRestoreTail)
