// The primitives that write instructions and data into the host's code, and
// the write-enable window around a batch of them.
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

// A host range made writable for one batch; the previous protection comes back
// on Close (or when the window goes out of scope).
class PatchWindow {
public:
    PatchWindow(HostAddress base, std::size_t size, std::uint32_t protection);
    ~PatchWindow() { Close(); }
    PatchWindow(const PatchWindow&) = delete;
    PatchWindow& operator=(const PatchWindow&) = delete;
    void Close();

private:
    HostAddress base_;
    std::size_t size_;
    unsigned long previousProtection_ = 0;
    bool open_ = true;
};

// The whole instruction cache of this process.
void FlushPatches();

template <typename Fn>
inline HostAddress AddressOf(Fn* function) {
    return static_cast<HostAddress>(reinterpret_cast<std::uintptr_t>(function));
}
