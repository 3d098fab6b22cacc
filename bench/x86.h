// The x86 instructions the bench lays into the host image and its traps, and
// the opcodes its checks read back: one encoding of each, as the host's CPU
// reads them (little-endian, displacements from the next instruction,
// modulo 2^32).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/host_profile.h"

namespace X86 {

inline constexpr std::uint8_t kCall = 0xE8;  // CALL rel32
inline constexpr std::uint8_t kJump = 0xE9;  // JMP rel32
inline constexpr std::uint8_t kPush = 0x68;  // PUSH imm32
inline constexpr std::uint8_t kRet = 0xC3;
inline constexpr std::uint8_t kNop = 0x90;
inline constexpr std::size_t kLength = 5;  // of a CALL, JMP or PUSH above

using Bytes = std::vector<std::uint8_t>;

inline Bytes Dword(std::uint32_t value) {
    return {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16), std::uint8_t(value >> 24)};
}
inline std::uint32_t DwordAt(const std::uint8_t* bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t(bytes[3]) << 24);
}

inline Bytes WithDword(std::uint8_t opcode, std::uint32_t value) {
    Bytes bytes = Dword(value);
    bytes.insert(bytes.begin(), opcode);
    return bytes;
}
// The instruction as it stands at `site`.
inline Bytes Call(HostAddress site, HostAddress target) { return WithDword(kCall, target - (site + kLength)); }
inline Bytes Jump(HostAddress site, HostAddress target) { return WithDword(kJump, target - (site + kLength)); }
inline Bytes Push(std::uint32_t value) { return WithDword(kPush, value); }
// CALL DWORD PTR [ECX+offset]: a method call through the table ECX points at.
inline Bytes CallMethodOfEcx(std::uint8_t offset) { return {0xFF, 0x51, offset}; }

// The target of the CALL or JMP whose bytes start at `instruction`, standing at `site`.
inline HostAddress RelativeTarget(HostAddress site, const std::uint8_t* instruction) {
    return DwordAt(instruction + 1) + site + kLength;
}

}  // namespace X86
