/*
 * Compares stated bytes with the host's memory and reports a mismatch to the debugger and the log.
 * Both paths probe the pages with VirtualQuery before they touch the memory, so an absent or
 * guarded page becomes a difference or a line of text, not a fault.
 */
#include "host/build_check.h"

#include <windows.h>

#include <cstdio>

#include "host/plugin_log.h"

namespace {

std::uint8_t Folded(std::uint8_t c, bool anyCase) {
    // Callers fold both sides, so the stated bytes may use either case: 'M' 0x4D becomes 0x6D.
    return anyCase && c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c + ('a' - 'A')) : c;
}

// Another build's image need not reach this far: a read there would end the
// player, which is what the check is for.
bool Readable(HostAddress address) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(HostPtr<const void>(address), &info, sizeof info) != sizeof info) return false;
    constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                                PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    // PAGE_GUARD is a modifier set beside the access bits, so it needs its own test: reading such
    // a page raises an exception.
    return info.State == MEM_COMMIT && (info.Protect & kReadable) != 0 && (info.Protect & PAGE_GUARD) == 0;
}

// The two ends suffice because protection is per page and at most 12 bytes touch no more than two
// pages. A count of 0 would probe the byte before the address, so callers rule it out first.
bool ReadableRange(const HostBytes& bytes) {
    return Readable(bytes.address) && Readable(bytes.address + bytes.count - 1);
}

// "E8 00 BA FF FF"
void PutBytes(char* text, std::size_t size, const std::uint8_t* bytes, std::size_t count) {
    std::size_t length = 0;
    text[0] = 0;
    // Four characters must remain: space, two digits and the terminator. Twelve bytes in 36
    // characters just fit: after eleven the length is 32, and 32 + 4 = 36.
    for (std::size_t i = 0; i < count && length + 4 <= size; ++i) {
        length += static_cast<std::size_t>(
            std::snprintf(text + length, size - length, i == 0 ? "%02X" : " %02X", static_cast<unsigned>(bytes[i])));
    }
}

}  // namespace

HostAddress FirstDifference(const HostBytes& expected) {
    if (expected.count == 0) return 0;
    if (!ReadableRange(expected)) return expected.address;
    const auto* found = HostPtr<const std::uint8_t>(expected.address);
    for (std::size_t i = 0; i < expected.count; ++i) {
        if (Folded(found[i], expected.anyCase) != Folded(expected.bytes[i], expected.anyCase)) {
            return expected.address + static_cast<HostAddress>(i);
        }
    }
    return 0;
}

void ReportForeignHost(const HostBytes& expected) {
    const auto at = static_cast<unsigned long>(FirstDifference(expected));
    char text[96];
    std::snprintf(text, sizeof text, "player build not supported: host byte 0x%lx differs; nothing patched", at);
    OutputDebugStringA(text);
    if (!PluginLog::On()) return;
    char want[sizeof expected.bytes * 3];
    // Stays as the text when the range cannot be read.
    char found[sizeof want] = "nothing readable";
    PutBytes(want, sizeof want, expected.bytes, expected.count);
    if (ReadableRange(expected)) {
        PutBytes(found, sizeof found, HostPtr<const std::uint8_t>(expected.address), expected.count);
    }
    PluginLog::Line("player build not supported: host byte 0x%lx differs; at 0x%lx expected %s, found %s; nothing "
                    "patched, the player runs as it is",
                    at, static_cast<unsigned long>(expected.address), want, found);
}
