// Traps: small pieces of code outside the host image that end the run naming
// what was reached, for host routines without a stand-in and for the method
// slots of fake host objects that no test has set.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench.h"
#include "bench/x86.h"

namespace {

extern "C" [[noreturn]] void __cdecl BenchTrap(const char* label) {
    std::fprintf(stderr, "hostbench: unexpected call of %s\n", label);
    std::fflush(stderr);
    ExitProcess(97);
}

std::uint8_t* TrapArena() {
    static std::uint8_t* arena =
        static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 0x100000, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    return arena;
}

struct SlotLabel {
    std::string text;
};

}  // namespace

const void* MakeTrap(const char* label) {
    static std::size_t used = 0;
    std::uint8_t* p = TrapArena() + used;
    used += 16;
    // PUSH label; CALL BenchTrap
    X86::Bytes code = X86::Push(Address(label));
    const X86::Bytes call = X86::Call(Address(p) + X86::kLength, Address(&BenchTrap));
    code.insert(code.end(), call.begin(), call.end());
    std::memcpy(p, code.data(), code.size());
    return p;
}

FakeMethods::FakeMethods(const char* name, int slots) : slots_(static_cast<std::size_t>(slots)) {
    for (int i = 0; i < slots; ++i) {
        // Labels live as long as the process: traps may fire at any time.
        auto* label = new SlotLabel{std::string(name) + " method slot " + std::to_string(i)};
        slots_[static_cast<std::size_t>(i)] = const_cast<void*>(MakeTrap(label->text.c_str()));
    }
}

FakeMethods& FakeMethods::Set(int slot, const void* method) {
    slots_.at(static_cast<std::size_t>(slot)) = const_cast<void*>(method);
    return *this;
}
