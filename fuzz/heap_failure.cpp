// The heap's allocations through the count (linked with --wrap=malloc,
// calloc, realloc).
#include <cstddef>

#include "fuzz/allocation_failure.h"

using AllocationFailure::FailThisOne;

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* block, std::size_t size);

void* __wrap_malloc(std::size_t size) { return FailThisOne() ? nullptr : __real_malloc(size); }
void* __wrap_calloc(std::size_t n, std::size_t size) { return FailThisOne() ? nullptr : __real_calloc(n, size); }
// A failed realloc leaves the block as it was, the caller's.
void* __wrap_realloc(void* block, std::size_t size) {
    if (size != 0 && FailThisOne()) return nullptr;
    return __real_realloc(block, size);
}
}
