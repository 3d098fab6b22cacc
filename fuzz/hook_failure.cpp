// The allocations of libogg and libvorbis through the count, where they enter
// the decode arena (linked with --wrap=ogg_hook_malloc, ogg_hook_calloc,
// ogg_hook_realloc). Within an arena the heap then sees only its chunks.
#include <cstddef>

#include "fuzz/allocation_failure.h"

using AllocationFailure::FailThisOne;

extern "C" {
void* __real_ogg_hook_malloc(std::size_t size);
void* __real_ogg_hook_calloc(std::size_t count, std::size_t size);
void* __real_ogg_hook_realloc(void* block, std::size_t size);

void* __wrap_ogg_hook_malloc(std::size_t size) { return FailThisOne() ? nullptr : __real_ogg_hook_malloc(size); }
void* __wrap_ogg_hook_calloc(std::size_t n, std::size_t size) {
    return FailThisOne() ? nullptr : __real_ogg_hook_calloc(n, size);
}
// A failed realloc leaves the block as it was, the caller's.
void* __wrap_ogg_hook_realloc(void* block, std::size_t size) {
    if (size != 0 && FailThisOne()) return nullptr;
    return __real_ogg_hook_realloc(block, size);
}
}
