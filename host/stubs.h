// The plug-in's only hand-written assembly: one stub per host shape. A site is
// where the host is patched, its hook is what the site reaches, the stub adapts
// the host's convention there, the body is plain C++. Each macro makes one
// naked function; the host facts it needs come from HostProfile.
#pragma once

// Body then jump. Reached by the host's CALL of hostRoutine, which must still
// run with the caller's stack arguments and return address exactly as the CALL
// left them: the body (no arguments, no result) runs as a call in between, then
// the stub jumps into hostRoutine, which returns to the host's caller.
#define HOST_BODY_THEN_JUMP(hook, body, hostRoutine)    \
    extern "C" __attribute__((naked)) void hook() {     \
        asm volatile("call %P0\n\t"                     \
                     "pushl %1\n\t"                     \
                     "ret"                              \
                     :                                  \
                     : "i"(&(body)), "i"(hostRoutine)); \
    }

// Flag cave. Reached by the host's return to the address it pushed, with its
// object in ESI: stores Visual Basic True into the object's 16-bit flag at
// flagOffset, then goes on at resume with every register, the flags and the
// stack as the host left them.
#define HOST_FLAG_CAVE(hook, flagOffset, resume)      \
    extern "C" __attribute__((naked)) void hook() {   \
        asm volatile("movw $0xFFFF, %c0(%%esi)\n\t"   \
                     "pushl %1\n\t"                   \
                     "ret"                            \
                     :                                \
                     : "i"(flagOffset), "i"(resume)); \
    }

// Trampoline past a detour. Called exactly as the detoured host routine (its
// stack arguments and return address): runs the six bytes of the routine's
// prologue that the detour's JMP overwrote, as the host has them, then goes on
// into the routine's body at resume, which returns straight to the caller.
// `declaration` is the routine's C++ signature with the trampoline's name.
#define HOST_TRAMPOLINE(declaration, prologue, resume)                                                    \
    static_assert(sizeof(prologue) == 6);                                                                 \
    extern "C" __attribute__((naked)) declaration { /* NOLINT(bugprone-macro-parentheses): a signature */ \
        asm volatile(".byte %c0, %c1, %c2, %c3, %c4, %c5\n\t"                                             \
                     "pushl %6\n\t"                                                                       \
                     "ret"                                                                                \
                     :                                                                                    \
                     : "i"((prologue)[0]), "i"((prologue)[1]), "i"((prologue)[2]), "i"((prologue)[3]),    \
                       "i"((prologue)[4]), "i"((prologue)[5]), "i"(resume));                              \
    }

// Frame word, then body. Reached by the host's CALL with its stack arguments,
// inside a host routine that keeps its frame base in EBP: the 32-bit word at
// EBP + frameOffset goes to the body as a first argument in front of the
// CALL's own. The body is stdcall, removes them all and returns to the host.
#define HOST_FRAME_WORD_THEN_BODY(hook, body, frameOffset) \
    extern "C" __attribute__((naked)) void hook() {        \
        asm volatile("popl %%eax\n\t"                      \
                     "pushl %c1(%%ebp)\n\t"                \
                     "pushl %%eax\n\t"                     \
                     "jmp %P0"                             \
                     :                                     \
                     : "i"(&(body)), "i"(frameOffset));    \
    }
