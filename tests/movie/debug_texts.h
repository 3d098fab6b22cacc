// The movie code's debugger texts as a debugger sees them: OutputDebugStringA
// raises DBG_PRINTEXCEPTION_C, which a vectored handler reads while a
// collector is alive.
#pragma once

#include <doctest/doctest.h>

#include <string>
#include <vector>

using Texts = std::vector<std::string>;

class DebugTexts {
public:
    DebugTexts();
    ~DebugTexts();
    DebugTexts(const DebugTexts&) = delete;
    DebugTexts& operator=(const DebugTexts&) = delete;

    const Texts& texts() const;
    void clear();
};

// Texts print as {"a" "b" } in a failed check.
namespace doctest {
template <>
struct StringMaker<Texts> {
    static String convert(const Texts& texts) {
        std::string joined = "{";
        for (const std::string& text : texts) joined += "\"" + text + "\" ";
        return (joined + "}").c_str();
    }
};
}  // namespace doctest
