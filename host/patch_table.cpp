/*
 * Holds the patches to the host's code as constant rows and writes them out on request. Small
 * builders fill one PatchRow each in the layout its kind expects, and kPatchRows gathers the rows
 * by option group. WritePatchGroup walks that table and hands each matching row to WritePatchRow,
 * which turns it into PatchWriter stores. Nothing on this path changes page protection, so the
 * sites must be writable beforehand.
 */
#include "host/patch_table.h"

#include <iterator>

#include "config/options.h"
#include "host/patch_writer.h"
#include "media/bga_picture.h"
#include "media/picture_hook.h"
#include "media/sound_hook.h"
#include "movie/movie_slots.h"
#include "tweaks/custom_play_wait.h"
#include "tweaks/ime_detach.h"
#include "tweaks/window_restore.h"

namespace {

namespace HP = HostProfile;

PatchRow Dword(PatchGroup group, HostAddress site, std::uint32_t value) {
    return {group, PatchKind::Dword, site, value, 0, nullptr, 0, nullptr, 0};
}
// The row keeps a pointer to the caller's array, not a copy, so the array must outlive the table.
// N comes from the array's type; site repeats sites[0], but WritePatchRow reads only sites and
// siteCount for this kind.
template <std::size_t N>
PatchRow DwordAtEach(PatchGroup group, const HostAddress (&sites)[N], std::uint32_t value) {
    return {group, PatchKind::DwordAtEach, sites[0], value, 0, sites, N, nullptr, 0};
}
template <typename Fn>
PatchRow Call(PatchGroup group, HostAddress site, Fn* hook) {
    return {group, PatchKind::Call, site, 0, AddressOf(hook), nullptr, 0, nullptr, 0};
}
PatchRow Jump(PatchGroup group, HostAddress site, HostAddress target) {
    return {group, PatchKind::Jump, site, 0, target, nullptr, 0, nullptr, 0};
}
template <typename Fn>
PatchRow Jump(PatchGroup group, HostAddress site, Fn* hook) {
    return Jump(group, site, AddressOf(hook));
}
// The hook's address goes into value, not target, because WritePatchRow takes a push's operand
// from value.
template <typename Fn>
PatchRow Push(PatchGroup group, HostAddress site, Fn* hook) {
    return {group, PatchKind::Push, site, AddressOf(hook), 0, nullptr, 0, nullptr, 0};
}
// Here value is the resume address and target the hook, so the hook is entered with resume on top
// of the stack, where a return address would be. The pair overwrites ten bytes from the site.
template <typename Fn>
PatchRow PushAndJump(PatchGroup group, HP::PushJumpSite site, Fn* hook) {
    return {group, PatchKind::PushAndJump, site.site, site.resume, AddressOf(hook), nullptr, 0, nullptr, 0};
}
template <std::size_t N>
PatchRow Bytes(PatchGroup group, HostAddress site, const std::uint8_t (&bytes)[N]) {
    return {group, PatchKind::Bytes, site, 0, 0, nullptr, 0, bytes, N};
}

// XOR EAX,EAX; MOV [EBP-0x8C],EAX; MOV [EBP-0x88],EAX; JMP SHORT +0x59
constexpr std::uint8_t kComboEffectSkipBytes[16] = {0x33, 0xC0, 0x89, 0x85, 0x74, 0xFF, 0xFF, 0xFF,
                                                    0x89, 0x85, 0x78, 0xFF, 0xFF, 0xFF, 0xEB, 0x59};

using G = PatchGroup;

// The builders are ordinary functions, so the rows may be filled only during start-up; a static
// initialiser in another file must not rely on them.
const PatchRow kPatchRows[] = {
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

// Always is absent because it has no option key. With an entry too few for the fixed size, the
// last one would be zero-filled, which reads as Always with a null key.
const OptionGroup kOptionGroups[5] = {
    {PatchGroup::CustomSpecifiedBMSPlay, Options::kCustomSpecifiedBMSPlay},
    {PatchGroup::DisableIME, Options::kDisableIME},
    {PatchGroup::BGAMovie, Options::kBGAMovie},
    {PatchGroup::WindowMemorize, Options::kWindowMemorize},
    {PatchGroup::MinimumComboEffect, Options::kMinimumComboEffect},
};

PatchTable GetPatchTable() { return {kPatchRows, std::size(kPatchRows)}; }

void WritePatchRow(const PatchRow& row) {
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
        // The PUSH takes five bytes, an opcode and a 32-bit operand, so with a site of 0x1000 the
        // JMP fills 0x1005 to 0x1009.
        WriteJump(row.site + 5, row.target);
        break;
    case PatchKind::Bytes:
        WriteBytes(row.site, row.bytes, row.byteCount);
        break;
    }
}

// The whole table is scanned, so a group's rows need not be adjacent, and they are written in
// table order. A group without rows writes nothing.
void WritePatchGroup(PatchGroup group) {
    const PatchTable table = GetPatchTable();
    for (std::size_t i = 0; i < table.count; ++i) {
        if (table.rows[i].group == group) WritePatchRow(table.rows[i]);
    }
}
