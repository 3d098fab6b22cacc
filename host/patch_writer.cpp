/*
 * Encodes x86 instructions and raw data straight into the host's memory. WritePatch picks the
 * primitive for a row's kind; calls and jumps share WriteRelative, and 32-bit values go through
 * StoreDword.
 */
#include "host/patch_writer.h"

#include <cstring>

namespace {

// Copied with memcpy because an operand one byte after an opcode is usually not aligned.
void StoreDword(HostAddress address, std::uint32_t value) { std::memcpy(HostPtr<void>(address), &value, 4); }

void WriteRelative(std::uint8_t opcode, HostAddress site, HostAddress target) {
    *HostPtr<std::uint8_t>(site) = opcode;
    // The displacement counts from the end of the five-byte instruction: site 0x401000 and target
    // 0x402000 give 0xFFB. A target below the site wraps round to a negative displacement.
    StoreDword(site + 1, target - (site + 5));
}

}  // namespace

namespace PatchWriter {

void WriteCall(HostAddress site, HostAddress target) { WriteRelative(0xE8, site, target); }
void WriteJump(HostAddress site, HostAddress target) { WriteRelative(0xE9, site, target); }

void WritePush(HostAddress site, std::uint32_t value) {
    *HostPtr<std::uint8_t>(site) = 0x68;
    StoreDword(site + 1, value);
}

void WriteDword(HostAddress site, std::uint32_t value) { StoreDword(site, value); }

void WriteBytes(HostAddress site, const std::uint8_t* bytes, std::size_t count) {
    std::size_t i = 0;
    // Whole dwords first, then the remainder bytewise: a count of 7 makes one dword store and
    // three byte stores.
    for (; i + 4 <= count; i += 4) {
        std::uint32_t word;
        std::memcpy(&word, bytes + i, 4);
        StoreDword(site + i, word);
    }
    for (; i < count; ++i) {
        *HostPtr<std::uint8_t>(site + i) = bytes[i];
    }
}

}  // namespace PatchWriter

// Does not look at row.original, so any comparison with the host's bytes must come before this
// call.
void WritePatch(const PatchRow& row) {
    using namespace PatchWriter;
    switch (row.kind) {
    case PatchKind::Dword:
        WriteDword(row.site, row.value);
        break;
    case PatchKind::DwordAtEach:
        for (std::size_t i = 0; i < row.siteCount; ++i) WriteDword(row.sites[i], row.value);
        break;
    case PatchKind::Call:
        WriteCall(row.site, row.target);
        break;
    case PatchKind::Jump:
        WriteJump(row.site, row.target);
        break;
    case PatchKind::Push:
        WritePush(row.site, row.value);
        break;
    case PatchKind::PushAndJump:
        WritePush(row.site, row.value);
        WriteJump(row.site + 5, row.target);
        break;
    case PatchKind::Bytes:
        WriteBytes(row.site, row.bytes, row.byteCount);
        break;
    }
}
