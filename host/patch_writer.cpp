#include "host/patch_writer.h"

#include <cstring>

#include "host/x86_encoding.h"

namespace {

// Copied with memcpy because an operand one byte after an opcode is usually not aligned.
void StoreDword(HostAddress address, std::uint32_t value) { std::memcpy(HostPtr<void>(address), &value, 4); }

// The opcode byte, then its operand in one 32-bit store.
void WriteInstruction(HostAddress site, const X86::Instruction& instruction) {
    *HostPtr<std::uint8_t>(site) = instruction[0];
    std::uint32_t operand;
    std::memcpy(&operand, instruction.data() + 1, 4);
    StoreDword(site + 1, operand);
}

}  // namespace

namespace PatchWriter {

void WriteCall(HostAddress site, HostAddress target) { WriteInstruction(site, X86::CallAt(site, target)); }
void WriteJump(HostAddress site, HostAddress target) { WriteInstruction(site, X86::JumpAt(site, target)); }
void WritePush(HostAddress site, std::uint32_t value) { WriteInstruction(site, X86::PushOf(value)); }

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
