// The movie code's debugger texts as a debugger sees them: OutputDebugStringA
// raises DBG_PRINTEXCEPTION_C, which a vectored handler reads while a
// collector is alive.
#pragma once

#include <string>
#include <vector>

class DebugTexts {
public:
    DebugTexts();
    ~DebugTexts();
    DebugTexts(const DebugTexts&) = delete;
    DebugTexts& operator=(const DebugTexts&) = delete;

    const std::vector<std::string>& texts() const;
    void clear();
};
