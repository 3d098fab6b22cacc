// The x86 instructions the bench lays into the host image and its traps, and
// the opcodes its checks read back, as the host's CPU reads them
// (little-endian, displacements from the next instruction, modulo 2^32).
// CALL, JMP and PUSH are the plug-in's own encoding (host/x86_encoding.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/host_profile.h"
#include "host/x86_encoding.h"

namespace X86 {

inline constexpr std::uint8_t kRet = 0xC3;
inline constexpr std::uint8_t kNop = 0x90;

using Bytes = std::vector<std::uint8_t>;

inline Bytes Dword(std::uint32_t value) {
    return {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16), std::uint8_t(value >> 24)};
}
inline std::uint32_t DwordAt(const std::uint8_t* bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t(bytes[3]) << 24);
}

inline Bytes AsBytes(const Instruction& instruction) { return Bytes(instruction.begin(), instruction.end()); }
// The instruction as it stands at `site`.
inline Bytes Call(HostAddress site, HostAddress target) { return AsBytes(CallAt(site, target)); }
inline Bytes Jump(HostAddress site, HostAddress target) { return AsBytes(JumpAt(site, target)); }
inline Bytes Push(std::uint32_t value) { return AsBytes(PushOf(value)); }
// CALL DWORD PTR [ECX+offset]: a method call through the table ECX points at.
inline Bytes CallMethodOfEcx(std::uint8_t offset) { return {0xFF, 0x51, offset}; }

// The target of the CALL or JMP whose bytes start at `instruction`, standing at `site`.
inline HostAddress RelativeTarget(HostAddress site, const std::uint8_t* instruction) {
    return DwordAt(instruction + 1) + site + kLength;
}

}  // namespace X86
