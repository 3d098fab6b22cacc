#include "plugin/patch_table.h"

#include "host/build_check.h"
#include "media/picture/bga_picture.h"
#include "media/picture/picture_hook.h"
#include "media/sound/sound_hook.h"
#include "movie/movie_slots.h"
#include "plugin/installer.h"
#include "tweaks/custom_play_wait.h"
#include "tweaks/ime_detach.h"
#include "tweaks/window_restore.h"

namespace {

namespace HP = HostProfile;

struct GroupRow {
    PatchGroup group = PatchGroup::None;
    PatchRow patch;
};

// The last argument of each: what the host build holds at the site before
// the write, where it is known (HostProfile says which of its bytes are facts
// and which are inferred); a row without is written unlooked-at.
GroupRow Dword(PatchGroup group, HostAddress site, std::uint32_t value, const HostBytes& original = {}) {
    return {group, {.kind = PatchKind::Dword, .site = site, .value = value, .original = original}};
}
template <std::size_t N>
GroupRow DwordAtEach(PatchGroup group, const HostAddress (&sites)[N], std::uint32_t value) {
    return {group, {.kind = PatchKind::DwordAtEach, .site = sites[0], .value = value, .sites = sites, .siteCount = N}};
}
template <typename Fn>
GroupRow Call(PatchGroup group, HostAddress site, Fn* hook, const HostBytes& original = {}) {
    return {group, {.kind = PatchKind::Call, .site = site, .target = AddressOf(hook), .original = original}};
}
GroupRow Jump(PatchGroup group, HostAddress site, HostAddress target, const HostBytes& original = {}) {
    return {group, {.kind = PatchKind::Jump, .site = site, .target = target, .original = original}};
}
template <typename Fn>
GroupRow Jump(PatchGroup group, HostAddress site, Fn* hook, const HostBytes& original = {}) {
    return Jump(group, site, AddressOf(hook), original);
}
template <typename Fn>
GroupRow Push(PatchGroup group, HostAddress site, Fn* hook, const HostBytes& original) {
    return {group, {.kind = PatchKind::Push, .site = site, .value = AddressOf(hook), .original = original}};
}
template <typename Fn>
GroupRow PushAndJump(PatchGroup group, HP::PushJumpSite site, Fn* hook) {
    return {group,
            {.kind = PatchKind::PushAndJump, .site = site.site, .value = site.resume, .target = AddressOf(hook)}};
}
template <std::size_t N>
GroupRow Bytes(PatchGroup group, HostAddress site, const std::uint8_t (&bytes)[N], const HostBytes& original = {}) {
    return {group, {.kind = PatchKind::Bytes, .site = site, .bytes = bytes, .byteCount = N, .original = original}};
}

// Exactly as long as "Tervanix.dll", the name the host build ships there; no
// terminating zero.
constexpr std::uint8_t kRuntimeName[12] = {'M', 'S', 'V', 'B', 'V', 'M', '6', '0', '.', 'D', 'L', 'L'};

// XOR EAX,EAX; MOV [EBP-0x8C],EAX; MOV [EBP-0x88],EAX; JMP SHORT +0x59
constexpr std::uint8_t kComboEffectSkipBytes[16] = {0x33, 0xC0, 0x89, 0x85, 0x74, 0xFF, 0xFF, 0xFF,
                                                    0x89, 0x85, 0x78, 0xFF, 0xFF, 0xFF, 0xEB, 0x59};

using G = PatchGroup;

const GroupRow kPatchRows[] = {
    // Group start-up, written by the library entry. The start-up jump's opcode
    // byte stays the host's: only its displacement changes, to the Installer.
    Dword(G::Startup, HP::hostStartupJumpDisplacement, AddressOf(&Installer) - HP::hostStartupJumpNext,
          HP::hostStartupJumpOpcode),
    Bytes(G::Startup, HP::hostRuntimeImportName, kRuntimeName, HP::hostRuntimeImportNameShipped),

    // Group always.
    Dword(G::Always, HP::hostValue502ea0Site, HP::hostValue502ea0),
    DwordAtEach(G::Always, HP::hostValue1332Sites, HP::hostValue1332),
    Call(G::Always, HP::hostSoundLoadCall, &SoundLoadHook, HP::hostSoundLoadCallBytes),
    // The host's own bytes here make a method call; which, is not known.
    Call(G::Always, HP::hostPictureLoadCall, &PictureLoadHook),
    Jump(G::Always, HP::hostBgaLoader, &BgaLoadDetour, HP::hostBgaLoaderEntry),
    PushAndJump(G::Always, HP::hostBgaPictureSites[0], &BgaLoadHook),
    PushAndJump(G::Always, HP::hostBgaPictureSites[1], &BgaLoadHook),
    PushAndJump(G::Always, HP::hostBgaPictureSites[2], &BgaLoadHook),
    PushAndJump(G::Always, HP::hostBgaPictureSites[3], &BgaLoadHook),
    Push(G::Always, HP::hostSoundCavePush, &SoundLoadedCave, HP::hostSoundCavePushBytes),

    // Group CustomSpecifiedBMSPlay. Which routine the host's own call there
    // reaches is not known: its hook is handed a pointer, not the value.
    Call(G::CustomSpecifiedBMSPlay, HP::hostPlayWaitCall, &CustomPlayWait),

    // Group DisableIME.
    Call(G::DisableIME, HP::hostImeCallA, &ImeDetachHook, HP::hostImeCallABytes),
    Call(G::DisableIME, HP::hostImeCallB, &ImeDetachHook, HP::hostImeCallBBytes),

    // Group BGAMovie.
    Call(G::BGAMovie, HP::hostStopAllCallA, &MovieStopAllHook, HP::hostStopAllCallABytes),
    Call(G::BGAMovie, HP::hostStopAllCallB, &MovieStopAllHook, HP::hostStopAllCallBBytes),
    Call(G::BGAMovie, HP::hostBgaSlotLoadCall, &BgaSlotLoadHook, HP::hostBgaSlotLoadCallBytes),
    Call(G::BGAMovie, HP::hostFrameCall, &MovieFrameHook, HP::hostFrameCallBytes),
    Push(G::BGAMovie, HP::hostWindowProcPush, &WindowProcHook, HP::hostWindowProcPushBytes),

    // Group WindowMemorize.
    Call(G::WindowMemorize, HP::hostWindowRestoreCall, &WindowRestoreHook, HP::hostWindowRestoreCallBytes),

    // Group MinimumComboEffect.
    Bytes(G::MinimumComboEffect, HP::hostComboEffectSkipA, kComboEffectSkipBytes),
    Jump(G::MinimumComboEffect, HP::hostComboEffectSkipB, HP::hostComboEffectSkipBTarget),
    Jump(G::MinimumComboEffect, HP::hostComboEffectSkipC, HP::hostComboEffectSkipCTarget),
};

}  // namespace

namespace {

const HostBytes* FirstForeign(bool startup) {
    for (const GroupRow& row : kPatchRows) {
        if ((row.group == PatchGroup::Startup) == startup && FirstDifference(row.patch.original) != 0) {
            return &row.patch.original;
        }
    }
    return nullptr;
}

}  // namespace

const HostBytes* FirstForeignStartupBytes() { return FirstForeign(true); }
const HostBytes* FirstForeignInstallerBytes() { return FirstForeign(false); }

std::size_t WritePatchGroup(PatchBatch& batch, PatchGroup group) {
    std::size_t sites = 0;
    for (const GroupRow& row : kPatchRows) {
        if (row.group != group) continue;
        // Looked at before the write, which makes the bytes the plug-in's.
        if (batch.IsOpen()) ReportInferredDifference(row.patch.original);
        batch.Write(row.patch);
        sites += row.patch.kind == PatchKind::DwordAtEach ? row.patch.siteCount : 1;
    }
    return sites;
}
