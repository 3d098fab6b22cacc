// How an input reaches a target: the plain targets take it as the file, the
// allocation-failure targets (the _oom ones) read a 16-bit little-endian
// count first and fail that allocation of the decode (1: the first; 0: none).
#pragma once

// Whether this target fails an allocation of its decode (the _oom ones); of
// each file's own build (the objects both kinds of target share say false).
#ifdef TERVANIX_FUZZ_ALLOCATION_FAILURE
constexpr bool kAllocationsFail = true;
#else
constexpr bool kAllocationsFail = false;
#endif

// The decode of the file at `path`, which now holds the input; each target
// defines it.
void DecodeFile(const char* path);

// Allocations of the target's own, standing in for memory the host owns (its
// sound buffer, the DIB section), are not counted while one lives.
class HostAllocations {
public:
    HostAllocations();
    ~HostAllocations();
    HostAllocations(const HostAllocations&) = delete;
    HostAllocations& operator=(const HostAllocations&) = delete;
};
