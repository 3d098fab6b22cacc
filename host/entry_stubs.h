// Entry stubs for host conventions that C++ cannot express.
#pragma once

// A hook reached by the host's CALL of a routine that must still run with its
// caller's arguments and return address exactly as the CALL left them: the
// plain C++ body runs as a call in between, then the hook leaves by a jump
// into the host routine.
#define HOST_BODY_THEN_JUMP(hookName, body, hostRoutine) \
    extern "C" __attribute__((naked)) void hookName() {  \
        asm volatile(                                    \
            "call %P0\n\t"                               \
            "pushl %1\n\t"                               \
            "ret"                                        \
            :                                            \
            : "i"(&body), "i"(hostRoutine));             \
    }
