// The primitives that write instructions and data into the host's code, and
// the patch row: one write of the patch table as data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_profile.h"

namespace PatchWriter {

// Displacements are worked out from the target as loaded, modulo 2^32.
void WriteCall(HostAddress site, HostAddress target);
void WriteJump(HostAddress site, HostAddress target);
void WritePush(HostAddress site, std::uint32_t value);
void WriteDword(HostAddress site, std::uint32_t value);
void WriteBytes(HostAddress site, const std::uint8_t* bytes, std::size_t count);

}  // namespace PatchWriter

enum class PatchKind : std::uint8_t {
    Dword,        // value at site
    DwordAtEach,  // value at each of sites[0..siteCount)
    Call,         // CALL target
    Jump,         // JMP target
    Push,         // PUSH value
    PushAndJump,  // PUSH value (the resume address), then JMP target at site + 5
    Bytes,        // bytes[0..byteCount)
};

// Named in the table (.kind = ..., .site = ...); what a kind does not use stays empty.
struct PatchRow {
    PatchKind kind = PatchKind::Dword;
    HostAddress site = 0;
    std::uint32_t value = 0;
    HostAddress target = 0;
    const HostAddress* sites = nullptr;
    std::size_t siteCount = 0;
    const std::uint8_t* bytes = nullptr;
    std::size_t byteCount = 0;
    // What the host build holds there before the write, where it is known;
    // compared before a batch writes anything.
    HostBytes original = {};
};

// The row's stores, in its own order; the site must be writable.
void WritePatch(const PatchRow& row);

template <typename Fn>
inline HostAddress AddressOf(Fn* function) {
    return static_cast<HostAddress>(reinterpret_cast<std::uintptr_t>(function));
}
