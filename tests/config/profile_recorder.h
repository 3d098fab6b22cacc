// Records the plug-in's profile reads and writes, in order, by redirecting its
// import cells to recorders that forward to the real functions.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct ProfileWrite {
    std::string section, key, value, file;
    BOOL result;
};

struct ProfileRead {
    std::string section, key;
    UINT value;
};

// Call before the start; false when the plug-in does not import them.
bool RecordProfileCalls();
// Filled on the thread that runs the dialog; read them there or after it returns.
const std::vector<ProfileWrite>& ProfileWrites();
const std::vector<ProfileRead>& ProfileReads();
// Safe to read from any thread.
LONG ProfileWriteCount();
