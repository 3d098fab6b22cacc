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

// The first byte of [first, end) of `expected` that the host's memory, whose
// whole range is readable, does not hold; 0 when it holds them all.
HostAddress FirstDifferenceIn(const HostBytes& expected, std::size_t first, std::size_t end) {
    const auto* found = HostPtr<const std::uint8_t>(expected.address);
    for (std::size_t i = first; i < end; ++i) {
        if (Folded(found[i], expected.anyCase) != Folded(expected.bytes[i], expected.anyCase)) {
            return expected.address + static_cast<HostAddress>(i);
        }
    }
    return 0;
}

// What both reports end with: "expected E8 00 BA FF FF, found E8 10 BA FF FF".
void PutExpectedAndFound(char* text, std::size_t size, const HostBytes& expected) {
    char want[sizeof expected.bytes * 3];
    char found[sizeof want] = "nothing readable";
    PutBytes(want, sizeof want, expected.bytes, expected.count);
    if (ReadableRange(expected)) {
        PutBytes(found, sizeof found, HostPtr<const std::uint8_t>(expected.address), expected.count);
    }
    std::snprintf(text, size, "expected %s, found %s", want, found);
}

}  // namespace

HostAddress FirstDifference(const HostBytes& expected) {
    if (expected.count == 0 || expected.stated == 0) return 0;
    if (!ReadableRange(expected)) return expected.address;
    return FirstDifferenceIn(expected, 0, expected.stated);
}

void ReportForeignHost(const HostBytes& expected) {
    const auto at = static_cast<unsigned long>(FirstDifference(expected));
    char text[96];
    std::snprintf(text, sizeof text, "player build not supported: host byte 0x%lx differs; nothing patched", at);
    OutputDebugStringA(text);
    if (!PluginLog::On()) return;
    char where[128];
    PutExpectedAndFound(where, sizeof where, expected);
    PluginLog::Line("player build not supported: host byte 0x%lx differs; at 0x%lx %s; nothing patched, the player "
                    "runs as it is",
                    at, static_cast<unsigned long>(expected.address), where);
}

void ReportInferredDifference(const HostBytes& expected) {
    if (expected.count <= expected.stated || !ReadableRange(expected)) return;
    if (FirstDifferenceIn(expected, expected.stated, expected.count) == 0) return;
    // The line that shows whether an inference about the player's code was
    // wrong: the debugger gets it even with the log off.
    char where[128];
    PutExpectedAndFound(where, sizeof where, expected);
    char text[192];
    std::snprintf(text, sizeof text, "host site 0x%lx not as inferred: %s; patched all the same",
                  static_cast<unsigned long>(expected.address), where);
    OutputDebugStringA(text);
    if (PluginLog::On()) PluginLog::Line("%s", text);
}
