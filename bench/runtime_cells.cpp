// The host's runtime import cells, pointed at bench routines with the
// runtime's contracts. Strings are real BSTRs, and every one the runtime
// routines make is counted until freed.
#include <windows.h>
#include <oleauto.h>

#include <cstring>
#include <set>
#include <string>

#include "bench/bench.h"
#include "bench/bench_internal.h"

namespace HP = HostProfile;

namespace {

// Holds what the two conversions made and BenchFreeStr has not yet freed. It is separate from
// HostOwnedStrings, so a string released through the other kind's routine is not found.
std::set<void*>& RuntimeStrings() {
    static std::set<void*> live;
    return live;
}
std::set<void*>& HostOwnedStrings() {
    static std::set<void*> owned;
    return owned;
}
// Raised by a free of an unknown pointer, and also by a conversion whose source has no zero byte
// at its stated length.
std::size_t gFreeErrors = 0;

// The runtime's ANSI-to-host conversion: reads the counted string's length
// from the four bytes before its first character.
void __stdcall BenchStrFromAnsi(void** destination, const char* ansi) {
    std::uint32_t length;
    std::memcpy(&length, ansi - 4, 4);
    if (ansi[length] != 0) ++gFreeErrors;  // not a counted string
    // The explicit length keeps the terminator out of the count, and SysAllocStringLen adds its
    // own: 3 ASCII characters give wide = 3 and room for 4.
    const int wide = MultiByteToWideChar(CP_ACP, 0, ansi, static_cast<int>(length), nullptr, 0);
    BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(wide));
    MultiByteToWideChar(CP_ACP, 0, ansi, static_cast<int>(length), text, wide);
    RuntimeStrings().insert(text);
    *destination = text;
}

void __stdcall BenchStrToAnsi(void** destination, void* hostString) {
    if (hostString == nullptr) {  // the empty string
        *destination = nullptr;
        return;
    }
    const auto* wide = static_cast<const wchar_t*>(hostString);
    const int wideLength = static_cast<int>(SysStringLen(static_cast<BSTR>(hostString)));
    const int bytes = WideCharToMultiByte(CP_ACP, 0, wide, wideLength, nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, wideLength, ansi.data(), bytes, nullptr, nullptr);
    // The byte-length form stores the ANSI byte count just before the text and ends it with zero,
    // the layout BenchStrFromAnsi reads.
    BSTR text = SysAllocStringByteLen(ansi.data(), static_cast<UINT>(bytes));
    RuntimeStrings().insert(text);
    *destination = text;
}

void __fastcall BenchFreeStr(void** variable) {
    void* text = *variable;
    if (text != nullptr) {
        // A pointer missing from the set is counted as an error and not passed to SysFreeString.
        if (RuntimeStrings().erase(text) == 1) {
            SysFreeString(static_cast<BSTR>(text));
        } else {
            ++gFreeErrors;
        }
    }
    *variable = nullptr;
}

}  // namespace

void InstallRuntimeCells() {
    SetRuntimeCell(HP::hostStrFromAnsi, reinterpret_cast<const void*>(&BenchStrFromAnsi));
    SetRuntimeCell(HP::hostStrToAnsi, reinterpret_cast<const void*>(&BenchStrToAnsi));
    SetRuntimeCell(HP::hostFreeStr, reinterpret_cast<const void*>(&BenchFreeStr));
    // Only a cell that still reads zero gets a trap, so a value set earlier stays; the three above
    // are overwritten on each call.
    if (ReadDword(HP::hostNewObject) == 0) SetRuntimeCell(HP::hostNewObject, MakeTrap("hostNewObject"));
    if (ReadDword(HP::hostWaitPassCall) == 0) SetRuntimeCell(HP::hostWaitPassCall, MakeTrap("hostWaitPassCall"));
}

void SetRuntimeCell(HostAddress cell, const void* function) { WriteHostDword(cell, Address(function)); }

void* MakeHostString(const wchar_t* text) {
    BSTR s = SysAllocString(text);
    HostOwnedStrings().insert(s);
    return s;
}

void FreeHostString(void* text) {
    // A pointer MakeHostString did not make is left alone, without counting an error.
    if (HostOwnedStrings().erase(text) == 1) SysFreeString(static_cast<BSTR>(text));
}

std::size_t LiveRuntimeStrings() { return RuntimeStrings().size(); }
std::size_t RuntimeFreeErrors() { return gFreeErrors; }
