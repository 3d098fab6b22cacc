// The nothrow operator new through the count (linked with --wrap for its two
// forms): the decode's own blocks that it asks for without an exception (a
// picture's rows, the reader's file buffer, a sound decoder's PCM) fail as
// null.
#include <cstddef>
#include <new>

#include "fuzz/allocation_failure.h"

using AllocationFailure::FailThisOne;

extern "C" {
void* __real__ZnwjRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag);
void* __real__ZnajRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag);

void* __wrap__ZnwjRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag) {
    return FailThisOne() ? nullptr : __real__ZnwjRKSt9nothrow_t(size, tag);
}
void* __wrap__ZnajRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag) {
    return FailThisOne() ? nullptr : __real__ZnajRKSt9nothrow_t(size, tag);
}
}
