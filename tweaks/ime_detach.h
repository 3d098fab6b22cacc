// The input method editor kept off the main window while the host runs
// hostImeGuardedRoutine, from its calls at hostImeCallA and hostImeCallB.
#pragma once

// Entered as hostImeGuardedRoutine: no arguments, no result the host uses.
void __stdcall ImeDetachHook();
