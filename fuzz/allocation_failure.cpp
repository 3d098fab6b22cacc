#include "fuzz/allocation_failure.h"

#include <new>

namespace {

// Of the decode's thread only: libFuzzer's own threads allocate too.
thread_local bool armed = false;
thread_local bool paused = false;
thread_local std::size_t count = 0;
thread_local std::size_t failing = 0;

}  // namespace

// Only the one allocation fails, as when memory runs short for a moment; the
// ones after it succeed.
bool AllocationFailure::FailThisOne() {
    if (!armed || paused) return false;
    return ++count == failing;
}

void AllocationFailure::Arm(std::size_t ordinal) {
    count = 0;
    failing = ordinal;
    armed = ordinal != 0;
}

void AllocationFailure::Disarm() { armed = false; }
void AllocationFailure::Pause(bool pause) { paused = pause; }

// operator new and operator new[] of 32-bit size_t.
extern "C" {
void* __real__Znwj(std::size_t size);
void* __real__Znaj(std::size_t size);

void* __wrap__Znwj(std::size_t size) {
    if (AllocationFailure::FailThisOne()) throw std::bad_alloc();
    return __real__Znwj(size);
}
void* __wrap__Znaj(std::size_t size) {
    if (AllocationFailure::FailThisOne()) throw std::bad_alloc();
    return __real__Znaj(size);
}
}
