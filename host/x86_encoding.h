// The x86 instructions the plug-in writes into the host and looks for there
// before it does: CALL rel32, JMP rel32 and PUSH imm32, as the host's CPU
// reads them (little-endian, a displacement counted from the next
// instruction, modulo 2^32). The patch writer, the build check and the bench
// all encode them here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

using HostAddress = std::uint32_t;

namespace X86 {

inline constexpr std::uint8_t kCall = 0xE8;  // CALL rel32
inline constexpr std::uint8_t kJump = 0xE9;  // JMP rel32
inline constexpr std::uint8_t kPush = 0x68;  // PUSH imm32
inline constexpr std::size_t kLength = 5;    // of each of them

using Instruction = std::array<std::uint8_t, kLength>;

constexpr std::uint32_t Displacement(HostAddress site, HostAddress target) { return target - (site + kLength); }

constexpr Instruction WithOperand(std::uint8_t opcode, std::uint32_t operand) {
    return {opcode, static_cast<std::uint8_t>(operand), static_cast<std::uint8_t>(operand >> 8),
            static_cast<std::uint8_t>(operand >> 16), static_cast<std::uint8_t>(operand >> 24)};
}
// The instruction as it stands at `site`.
constexpr Instruction CallAt(HostAddress site, HostAddress target) {
    return WithOperand(kCall, Displacement(site, target));
}
constexpr Instruction JumpAt(HostAddress site, HostAddress target) {
    return WithOperand(kJump, Displacement(site, target));
}
constexpr Instruction PushOf(std::uint32_t value) { return WithOperand(kPush, value); }

}  // namespace X86
