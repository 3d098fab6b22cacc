// Calls into the plug-in the way the host does, and checks the host-boundary
// contract on the way back: EBX, ESI, EDI and EBP unchanged, the stack
// arguments removed exactly, the result in EAX (or AX).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "host/host_profile.h"

struct BoundaryResult {
    std::uint32_t eax, edx, ebx, esi, edi, ebp, eflags;
    std::int32_t stackDelta;  // bytes left on (+) or taken off (-) the stack
    std::uint16_t ax() const { return static_cast<std::uint16_t>(eax); }
};

struct HostCall {
    HostAddress target = 0;
    // false: CALL target. true: JMP target with the arguments pushed, as the
    // host reaches a patched site; the code must come back through a
    // continuation (see RegisterContinuation).
    bool jump = false;
    std::initializer_list<std::uint32_t> args = {};
    std::uint32_t ebx = 0xB0B0B0B0, esi = 0x51515151, edi = 0xD1D1D1D1, ebp = 0xEBEBEB00;
    std::uint32_t eflags = 0x202;
    // How many bytes of arguments the callee is expected to remove.
    int expectRemoved = -1;  // -1: all of args
    // false for entries that are meant to change ESI/EBX... (none so far).
    bool checkContract = true;
};

// Makes the call and, with doctest, checks the contract. The caller checks the result.
BoundaryResult CallHost(const HostCall& call);

// Raw form with no checks, for code that runs outside a test case.
BoundaryResult InvokeHost(const HostCall& call);

// The address that a continuation jumps to, to end a jump-mode call.
HostAddress BoundaryReturnAddress();

// While one lives, the calls this thread makes leave the record of a call
// that another thread has under way, held inside the plug-in, as it was
// (the boundary keeps one call's registers and stack pointer). Every call
// made meanwhile ends before that one may.
class BoundaryCallAside {
public:
    BoundaryCallAside();
    ~BoundaryCallAside();
    BoundaryCallAside(const BoundaryCallAside&) = delete;
    BoundaryCallAside& operator=(const BoundaryCallAside&) = delete;

private:
    std::uint32_t frame_, savedEsp_, espAfter_, target_;
    std::uint32_t out_[7];
};
