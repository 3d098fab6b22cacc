/*
 * Turns each fuzzer input into a file and runs the target's DecodeFile on it, with allocation
 * failure armed around the decode in one of the two builds.
 */
#include "fuzz/run_input.h"

#include <cstddef>
#include <cstdint>

#include "fuzz/input_file.h"

#ifdef TERVANIX_FUZZ_ALLOCATION_FAILURE
#include "fuzz/allocation_failure.h"

HostAllocations::HostAllocations() { AllocationFailure::Pause(true); }
HostAllocations::~HostAllocations() { AllocationFailure::Pause(false); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // Bytes 03 01 give 3 | 1 << 8 = 259.
    const std::size_t ordinal = data[0] | std::size_t{data[1]} << 8;
    const char* path = WriteInputFile(data + 2, size - 2);
    // Armed after the file is written, so the count covers only the decode.
    AllocationFailure::Arm(ordinal);
    DecodeFile(path);
    AllocationFailure::Disarm();
    return 0;
}
#else
HostAllocations::HostAllocations() = default;
HostAllocations::~HostAllocations() = default;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DecodeFile(WriteInputFile(data, size));
    return 0;
}
#endif
