// operator new and new[] of the nothrow kind through the count (linked with
// --wrap=_ZnwjRKSt9nothrow_t, _ZnajRKSt9nothrow_t): where the decoders take
// their PCM blocks.
#include <cstddef>
#include <new>

#include "fuzz/allocation_failure.h"

extern "C" {
void* __real__ZnwjRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag) noexcept;
void* __real__ZnajRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag) noexcept;

void* __wrap__ZnwjRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag) noexcept {
    return AllocationFailure::FailThisOne() ? nullptr : __real__ZnwjRKSt9nothrow_t(size, tag);
}
void* __wrap__ZnajRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag) noexcept {
    return AllocationFailure::FailThisOne() ? nullptr : __real__ZnajRKSt9nothrow_t(size, tag);
}
}
