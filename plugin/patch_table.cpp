#include "plugin/patch_table.h"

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
    PatchGroup group;
    PatchRow patch;
};

GroupRow Dword(PatchGroup group, HostAddress site, std::uint32_t value) {
    return {group, {PatchKind::Dword, site, value, 0, nullptr, 0, nullptr, 0}};
}
template <std::size_t N>
GroupRow DwordAtEach(PatchGroup group, const HostAddress (&sites)[N], std::uint32_t value) {
    return {group, {PatchKind::DwordAtEach, sites[0], value, 0, sites, N, nullptr, 0}};
}
template <typename Fn>
GroupRow Call(PatchGroup group, HostAddress site, Fn* hook) {
    return {group, {PatchKind::Call, site, 0, AddressOf(hook), nullptr, 0, nullptr, 0}};
}
GroupRow Jump(PatchGroup group, HostAddress site, HostAddress target) {
    return {group, {PatchKind::Jump, site, 0, target, nullptr, 0, nullptr, 0}};
}
template <typename Fn>
GroupRow Jump(PatchGroup group, HostAddress site, Fn* hook) {
    return Jump(group, site, AddressOf(hook));
}
template <typename Fn>
GroupRow Push(PatchGroup group, HostAddress site, Fn* hook) {
    return {group, {PatchKind::Push, site, AddressOf(hook), 0, nullptr, 0, nullptr, 0}};
}
template <typename Fn>
GroupRow PushAndJump(PatchGroup group, HP::PushJumpSite site, Fn* hook) {
    return {group, {PatchKind::PushAndJump, site.site, site.resume, AddressOf(hook), nullptr, 0, nullptr, 0}};
}
template <std::size_t N>
GroupRow Bytes(PatchGroup group, HostAddress site, const std::uint8_t (&bytes)[N]) {
    return {group, {PatchKind::Bytes, site, 0, 0, nullptr, 0, bytes, N}};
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
    Dword(G::Startup, HP::hostStartupJumpDisplacement, AddressOf(&Installer) - HP::hostStartupJumpNext),
    Bytes(G::Startup, HP::hostRuntimeImportName, kRuntimeName),

    // Group always.
    Dword(G::Always, HP::hostValue502ea0Site, HP::hostValue502ea0),
    DwordAtEach(G::Always, HP::hostValue1332Sites, HP::hostValue1332),
    Call(G::Always, HP::hostSoundLoadCall, &SoundLoadHook),
    Call(G::Always, HP::hostPictureLoadCall, &PictureLoadHook),
    Jump(G::Always, HP::hostBgaLoader, &BgaLoadDetour),
    PushAndJump(G::Always, HP::hostBgaPictureSites[0], &BgaLoadHook),
    PushAndJump(G::Always, HP::hostBgaPictureSites[1], &BgaLoadHook),
    PushAndJump(G::Always, HP::hostBgaPictureSites[2], &BgaLoadHook),
    PushAndJump(G::Always, HP::hostBgaPictureSites[3], &BgaLoadHook),
    Push(G::Always, HP::hostSoundCavePush, &SoundLoadedCave),

    // Group CustomSpecifiedBMSPlay.
    Call(G::CustomSpecifiedBMSPlay, HP::hostPlayWaitCall, &CustomPlayWait),

    // Group DisableIME.
    Call(G::DisableIME, HP::hostImeCallA, &ImeDetachHook),
    Call(G::DisableIME, HP::hostImeCallB, &ImeDetachHook),

    // Group BGAMovie.
    Call(G::BGAMovie, HP::hostStopAllCallA, &MovieStopAllHook),
    Call(G::BGAMovie, HP::hostStopAllCallB, &MovieStopAllHook),
    Call(G::BGAMovie, HP::hostBgaSlotLoadCall, &BgaSlotLoadHook),
    Call(G::BGAMovie, HP::hostFrameCall, &MovieFrameHook),
    Push(G::BGAMovie, HP::hostWindowProcPush, &WindowProcHook),

    // Group WindowMemorize.
    Call(G::WindowMemorize, HP::hostWindowRestoreCall, &WindowRestoreHook),

    // Group MinimumComboEffect.
    Bytes(G::MinimumComboEffect, HP::hostComboEffectSkipA, kComboEffectSkipBytes),
    Jump(G::MinimumComboEffect, HP::hostComboEffectSkipB, HP::hostComboEffectSkipBTarget),
    Jump(G::MinimumComboEffect, HP::hostComboEffectSkipC, HP::hostComboEffectSkipCTarget),
};

}  // namespace

std::size_t WritePatchGroup(PatchBatch& batch, PatchGroup group) {
    std::size_t sites = 0;
    for (const GroupRow& row : kPatchRows) {
        if (row.group != group) continue;
        batch.Write(row.patch);
        sites += row.patch.kind == PatchKind::DwordAtEach ? row.patch.siteCount : 1;
    }
    return sites;
}
