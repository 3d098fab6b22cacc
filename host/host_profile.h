// Every address of the one supported host build (image base 0x400000).
// Nothing else in the plug-in writes a host address as a number: code names
// an entry of this table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/x86_encoding.h"

// Bytes this host build holds before the plug-in writes. The first `stated`
// are facts of the build: where one differs, the player is another build (or
// an edited one), a patch would land in unrelated code, and nothing is
// written. The rest are inferred from the routine a hook stands in for: one
// that differs is logged, with what was found, and the site is patched all
// the same.
struct HostBytes {
    HostAddress address;
    std::uint8_t count;  // 0: the build's bytes there are not known
    std::uint8_t bytes[12];
    bool anyCase;  // ASCII letters compared without regard to case
    std::uint8_t stated;
};

namespace HostProfile {

// An instruction as it stands at `site`, its first `stated` bytes facts.
constexpr HostBytes InstructionAt(HostAddress site, const X86::Instruction& instruction, std::uint8_t stated) {
    return {site,
            X86::kLength,
            {instruction[0], instruction[1], instruction[2], instruction[3], instruction[4]},
            false,
            stated};
}
// The whole CALL a fact of the build.
constexpr HostBytes StatedCallAt(HostAddress site, HostAddress target) {
    return InstructionAt(site, X86::CallAt(site, target), X86::kLength);
}
// Only the opcode is a fact: a CALL, or a PUSH, stands there; its target or
// value is inferred.
constexpr HostBytes InferredCallAt(HostAddress site, HostAddress target) {
    return InstructionAt(site, X86::CallAt(site, target), 1);
}
constexpr HostBytes InferredPushAt(HostAddress site, std::uint32_t value) {
    return InstructionAt(site, X86::PushOf(value), 1);
}

// --- Runtime import cells: the host's IAT entries into MSVBVM60. Read at every
// call, never cached, since the runtime is the host's.
inline constexpr HostAddress hostStrFromAnsi = 0x401254;
inline constexpr HostAddress hostStrToAnsi = 0x401344;
inline constexpr HostAddress hostFreeStr = 0x4013d4;  // argument in ECX
inline constexpr HostAddress hostNewObject = 0x4012d0;
inline constexpr HostAddress hostWaitPassCall = 0x40114c;

// --- Host routines.
inline constexpr HostAddress hostEntry = 0x40f538;
inline constexpr HostAddress hostPlayWaitPrelude = 0x492d40;
inline constexpr HostAddress hostPlayWaitTick = 0x4ca680;
inline constexpr HostAddress hostImeGuardedRoutine = 0x434d80;
inline constexpr HostAddress hostWindowRestoreTail = 0x445470;
inline constexpr HostAddress hostLoadSoundFile = 0x4da590;
inline constexpr HostAddress hostWindowProc = 0x484c30;
inline constexpr HostAddress hostFrameRoutine = 0x481950;
inline constexpr HostAddress hostStopAllTail = 0x4ba1e0;
inline constexpr HostAddress hostBgaLoader = 0x4c7a30;
// The loader's first instructions, which its detour's JMP overwrites: push ebp;
// mov ebp, esp; sub esp, 0x18. Its trampoline runs them, then goes on at the body.
inline constexpr std::uint8_t hostBgaLoaderPrologue[6] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x18};
inline constexpr HostAddress hostBgaLoaderBody = hostBgaLoader + sizeof hostBgaLoaderPrologue;  // 0x4c7a36
// A fact of the build: the detour and its trampoline are made for these bytes.
inline constexpr HostBytes hostBgaLoaderEntry = {hostBgaLoader,
                                                 sizeof hostBgaLoaderPrologue,
                                                 {hostBgaLoaderPrologue[0], hostBgaLoaderPrologue[1],
                                                  hostBgaLoaderPrologue[2], hostBgaLoaderPrologue[3],
                                                  hostBgaLoaderPrologue[4], hostBgaLoaderPrologue[5]},
                                                 false,
                                                 sizeof hostBgaLoaderPrologue};
inline constexpr HostAddress hostSoundCaveReturn = 0x4decd6;

// --- Host globals.
inline constexpr HostAddress hostMainForm = 0x501024;
inline constexpr HostAddress hostMainFormClass = 0x412790;
inline constexpr HostAddress hostWindowRestoreGate = 0x5029c8;  // 16-bit VB Boolean
inline constexpr HostAddress mDDraw = 0x5011e8;
inline constexpr HostAddress mPrimSurf = 0x501508;
inline constexpr HostAddress hostDirectSound = 0x503404;
inline constexpr HostAddress hostPictureLoader = 0x504f18;
inline constexpr HostAddress hostBgaChangeSlot = 0x502e60;  // 32-bit, -1 for none
inline constexpr HostAddress hostBgaChangeFlag = 0x503008;  // 16-bit VB Boolean
inline constexpr HostAddress hostBgaHideFlag = 0x50321c;    // 16-bit VB Boolean
inline constexpr HostAddress hostBgaRect = 0x501940;        // x, y, width, height

// --- Method slots of host objects (index into the method table).
namespace Slot {
inline constexpr int mainFormGetHwnd = 22;
inline constexpr int mainFormSetLeft = 29;
inline constexpr int mainFormSetTop = 31;
inline constexpr int internalGetObject = 4;    // mDDraw, mPrimSurf
inline constexpr int ddrawCreateSurface = 7;   // mDDraw
inline constexpr int surfaceBltColorFill = 7;  // any surface of the host's library
inline constexpr int soundCreateBuffer = 5;    // hostDirectSound
inline constexpr int soundBufferRelease = 2;
inline constexpr int soundBufferWrite = 14;
inline constexpr int pictureLoaderLoad = 17;  // hostPictureLoader
}  // namespace Slot

// --- Start-up binding, used once by the library entry.
inline constexpr HostAddress hostStartupJump = 0x50ccfc;
inline constexpr HostAddress hostStartupJumpDisplacement = 0x50ccfd;
inline constexpr HostAddress hostStartupJumpNext = 0x50cd01;
inline constexpr HostAddress hostRuntimeImportName = 0x50d8bf;  // 12 bytes
// A fact of the build: the start-up jump is a JMP rel32; only its
// displacement is written.
inline constexpr HostBytes hostStartupJumpOpcode = {hostStartupJump, 1, {X86::kJump}, false, 1};
// A fact of the build: it ships the plug-in's own file name where the
// runtime's goes; the loader matches it without regard to case, and so does
// the check.
inline constexpr HostBytes hostRuntimeImportNameShipped = {
    hostRuntimeImportName, 12, {'T', 'e', 'r', 'v', 'a', 'n', 'i', 'x', '.', 'd', 'l', 'l'}, true, 12};

// --- Host ranges made writable around a batch of patches. Only these pages of
// the host are read-only in this build: every other page that a patch touches
// (the sites from 0x449000 up, the start-up jump's displacement) is writable
// already, and its protection is left as the host has it.
struct HostWindow {
    const char* name;
    HostAddress base;
    std::size_t size;
    std::uint32_t protection;  // while the window is open
};
// Around the runtime's name in the import data: PAGE_READWRITE.
inline constexpr HostWindow startupWindow = {"start-up window", 0x50d000, 0x1000, 0x04};
// The host's code 0x401000..0x448fff: PAGE_EXECUTE_READWRITE.
inline constexpr HostWindow patchWindow = {"patch window", 0x401000, 0x48000, 0x40};

// --- Patch sites.
inline constexpr HostAddress hostValue502ea0Site = 0x43362b;
inline constexpr std::uint32_t hostValue502ea0 = 0x502ea0;
inline constexpr std::uint32_t hostValue1332 = 1332;
inline constexpr HostAddress hostValue1332Sites[] = {
    0x41b8d4, 0x47c1ed, 0x47c3a2, 0x47c9d1, 0x47ca6b, 0x47cc4f, 0x47cd3e, 0x480f9d, 0x481012, 0x481454,
    0x4814d5, 0x41b908, 0x47ce20, 0x4810ad, 0x481582, 0x41b938, 0x47c29d, 0x4b44ca, 0x4ba61d, 0x41b96c,
    0x4387f1, 0x438cb8, 0x4811b1, 0x481686, 0x4b45d3, 0x41ba24, 0x41bd2a, 0x440034, 0x4407a4, 0x4b1ab4,
    0x4b38c1, 0x4baf66, 0x41bd56, 0x43881e, 0x438d09, 0x480f3b, 0x481133, 0x4811f9, 0x4813e6, 0x481608,
    0x4816ce, 0x4ba377, 0x4ba859, 0x41bd82, 0x439941, 0x439996, 0x4aefd2, 0x4b5050, 0x41bdae, 0x4ba338,
    0x4ba7ce, 0x4ba8ce, 0x41bdda, 0x481036, 0x481237, 0x4812c8, 0x4814ff, 0x48170c, 0x48179d, 0x481a7d,
    0x481b72, 0x481ce3, 0x4ba293, 0x4ba2db, 0x4ba704, 0x4ba757, 0x4ba926, 0x4ba979, 0x4baa18, 0x4ca593,
    0x41be06, 0x4b4686, 0x4b4755, 0x4ba64a, 0x4ba6ad, 0x4ba7fb, 0x4ba8a1, 0x4baa45, 0x41be32, 0x4810d6,
    0x48129e, 0x4812f1, 0x4815ab, 0x481773, 0x4817c6, 0x481b49, 0x481b9c, 0x4ba9eb, 0x4bac61, 0x4bacc4,
};

inline constexpr HostAddress hostSoundLoadCall = 0x4deb8b;
// A fact of the build: its call there loads one sound file through
// hostLoadSoundFile, which SoundLoadHook falls back to.
inline constexpr HostBytes hostSoundLoadCallBytes = StatedCallAt(hostSoundLoadCall, hostLoadSoundFile);
inline constexpr HostAddress hostPictureLoadCall = 0x4c8554;
inline constexpr HostAddress hostSoundCavePush = 0x4decb1;
inline constexpr std::size_t hostSoundLoadedFlagOffset = 0x6c;  // in the object held in ESI
// Inferred from the cave that stands in for the pushed code: SoundLoadedCave
// goes on at hostSoundCaveReturn, so the host's PUSH is taken to push it.
inline constexpr HostBytes hostSoundCavePushBytes = InferredPushAt(hostSoundCavePush, hostSoundCaveReturn);

// The four push-and-jump sites of the BGA picture loads, with the address the
// host continues at after each.
struct PushJumpSite {
    HostAddress site;
    HostAddress resume;
};
inline constexpr PushJumpSite hostBgaPictureSites[] = {
    {0x49f2d5, 0x49f2e6},
    {0x49f368, 0x49f37a},
    {0x49f65e, 0x49f66f},
    {0x49f710, 0x49f721},
};

inline constexpr HostAddress hostPlayWaitCall = 0x453970;
inline constexpr HostAddress hostImeCallA = 0x4539ad;
inline constexpr HostAddress hostImeCallB = 0x4938fa;
// Inferred from the routine ImeDetachHook stands in for and calls itself.
inline constexpr HostBytes hostImeCallABytes = InferredCallAt(hostImeCallA, hostImeGuardedRoutine);
inline constexpr HostBytes hostImeCallBBytes = InferredCallAt(hostImeCallB, hostImeGuardedRoutine);
inline constexpr HostAddress hostStopAllCallA = 0x49399c;
inline constexpr HostAddress hostStopAllCallB = 0x4539b9;
// Inferred from the routine MovieStopAllHook stands in for and goes on into.
inline constexpr HostBytes hostStopAllCallABytes = InferredCallAt(hostStopAllCallA, hostStopAllTail);
inline constexpr HostBytes hostStopAllCallBBytes = InferredCallAt(hostStopAllCallB, hostStopAllTail);
inline constexpr HostAddress hostBgaSlotLoadCall = 0x4baa93;
// Inferred from the routine BgaSlotLoadHook stands in for: the BGA loader.
inline constexpr HostBytes hostBgaSlotLoadCallBytes = InferredCallAt(hostBgaSlotLoadCall, hostBgaLoader);
// The host routine around that call keeps its frame base in EBP; its first
// stack argument, the BMSID of the slot being loaded, stands at EBP+8.
inline constexpr int hostSlotLoadBmsidFrameOffset = 8;
inline constexpr HostAddress hostFrameCall = 0x4706af;
// Inferred from the routine MovieFrameHook stands in for and calls itself.
inline constexpr HostBytes hostFrameCallBytes = InferredCallAt(hostFrameCall, hostFrameRoutine);
inline constexpr HostAddress hostWindowProcPush = 0x484652;
// Inferred from the procedure WindowProcHook stands in for and hands every
// message on to: the host's PUSH is taken to push it.
inline constexpr HostBytes hostWindowProcPushBytes = InferredPushAt(hostWindowProcPush, hostWindowProc);
inline constexpr HostAddress hostWindowRestoreCall = 0x45a56b;
// Inferred from the routine WindowRestoreHook stands in for and goes on into.
inline constexpr HostBytes hostWindowRestoreCallBytes = InferredCallAt(hostWindowRestoreCall, hostWindowRestoreTail);

inline constexpr HostAddress hostComboEffectSkipA = 0x47b192;  // 16 bytes written
inline constexpr HostAddress hostComboEffectSkipB = 0x43e21c;
inline constexpr HostAddress hostComboEffectSkipBTarget = 0x43e364;
inline constexpr HostAddress hostComboEffectSkipC = 0x43e783;
inline constexpr HostAddress hostComboEffectSkipCTarget = 0x43e8ca;

}  // namespace HostProfile

// A host address as a typed pointer, for reading host globals and cells.
template <typename T>
inline T* HostPtr(HostAddress address) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a host address is a number in HostProfile; here it becomes one
    return reinterpret_cast<T*>(static_cast<std::uintptr_t>(address));
}
