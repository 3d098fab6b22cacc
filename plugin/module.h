// The plug-in's own module handle, set once by the library entry.
#pragma once

#include <windows.h>

extern HMODULE gModule;
