// The main window's last position, from the host's own MainForm section, set
// before the host's routine at hostWindowRestoreTail runs.
#pragma once

// Entered at hostWindowRestoreCall in place of the host's call of
// hostWindowRestoreTail; its stub runs the body, then jumps there with the
// host's arguments and return address as they came. Not a function of C++'s
// conventions.
extern "C" void WindowRestoreHook();

// The body: with the host's gate set, makes sure the main form exists and
// hands it the stored Left and Top.
void WindowRestoreBody() noexcept;
