// The allocation count of the _oom targets. Linked with --wrap for operator
// new and, as each target asks (fuzz/CMakeLists.txt), for the heap (malloc,
// calloc, realloc: heap_failure.cpp) and for the decode arena's hooks through
// which libogg and libvorbis allocate (ogg_hook_*: hook_failure.cpp), so that
// every allocation of the libraries and of the plug-in's decode passes through
// it; the C and C++ runtimes' own allocations inside their shared libraries
// do not.
#pragma once

#include <cstddef>

namespace AllocationFailure {
// Allocation number `ordinal` from now on fails (returns null, or throws
// std::bad_alloc from operator new); 0: none. Counting stops with Disarm.
void Arm(std::size_t ordinal);
void Disarm();
// While paused, allocations are neither counted nor failed.
void Pause(bool paused);
// Counts one allocation; true: it is the one to fail.
bool FailThisOne();
}  // namespace AllocationFailure
