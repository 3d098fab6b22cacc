// The host image as the bench lays it out before the start: the host's own
// bytes at every patch site, the code that continues after each site, and a
// trap for every host routine, or the stand-in that replaces it.
#include <windows.h>

#include <cstdio>
#include <map>

#include "bench/bench.h"
#include "bench/bench_internal.h"
#include "bench/x86.h"

namespace HP = HostProfile;

namespace {

std::vector<HostSite> BuildSites() {
    std::vector<HostSite> sites;
    sites.push_back({HP::hostValue502ea0Site, X86::Dword(0xA5A5A5A5)});
    for (std::size_t i = 0; i < std::size(HP::hostValue1332Sites); ++i) {
        sites.push_back({HP::hostValue1332Sites[i], X86::Dword(0xA5000000u | static_cast<std::uint32_t>(i))});
    }
    // CALL sites, each calling the host routine that its hook stands in for.
    const std::pair<HostAddress, HostAddress> calls[] = {
        {HP::hostSoundLoadCall, HP::hostLoadSoundFile},
        {HP::hostPlayWaitCall, HP::hostPlayWaitPrelude},
        {HP::hostImeCallA, HP::hostImeGuardedRoutine},
        {HP::hostImeCallB, HP::hostImeGuardedRoutine},
        {HP::hostStopAllCallA, HP::hostStopAllTail},
        {HP::hostStopAllCallB, HP::hostStopAllTail},
        {HP::hostBgaSlotLoadCall, HP::hostBgaLoader},
        {HP::hostFrameCall, HP::hostFrameRoutine},
        {HP::hostWindowRestoreCall, HP::hostWindowRestoreTail},
    };
    for (const auto& [site, routine] : calls) sites.push_back({site, X86::Call(site, routine)});
    // The host's call of its picture method (slot 17), then two NOPs.
    X86::Bytes pictureCall = X86::CallMethodOfEcx(HP::Slot::pictureLoaderLoad * 4);
    pictureCall.resize(X86::kLength, X86::kNop);
    sites.push_back({HP::hostPictureLoadCall, pictureCall});
    // PUSH of a code address the host later returns to; the RET after it stands
    // for that later return.
    sites.push_back({HP::hostSoundCavePush, X86::Push(HP::hostSoundCaveReturn)});
    sites.push_back({HP::hostSoundCavePush + X86::kLength, {X86::kRet}});
    sites.push_back({HP::hostWindowProcPush, X86::Push(HP::hostWindowProc)});
    // The four picture loads: a call of the host's own loader, then NOPs up to
    // where the host goes on.
    for (const auto& site : HP::hostBgaPictureSites) {
        X86::Bytes bytes = X86::Call(site.site, Address(MakeTrap("host picture-surface load (original site)")));
        bytes.resize(site.resume - site.site, X86::kNop);
        sites.push_back({site.site, bytes});
    }
    // The BGA loader: its prologue, and a body that undoes it and goes on into
    // the stand-in (installed at hostBgaLoaderBody + 3).
    sites.push_back({HP::hostBgaLoader, {std::begin(HP::hostBgaLoaderPrologue), std::end(HP::hostBgaLoaderPrologue)}});
    sites.push_back({HP::hostBgaLoaderBody, {0x8B, 0xE5, 0x5D}});
    // The code that the combo-effect patches cut short.
    sites.push_back({HP::hostComboEffectSkipA, X86::Bytes(16, X86::kNop)});
    sites.push_back({HP::hostComboEffectSkipB, X86::Bytes(5, X86::kNop)});
    sites.push_back({HP::hostComboEffectSkipC, X86::Bytes(5, X86::kNop)});
    return sites;
}

std::vector<HostAddress>& Continuations() {
    static std::vector<HostAddress> continuations;
    return continuations;
}

struct StandIn {
    HostAddress routine;
    const void* function;
};
std::vector<StandIn>& StandIns() {
    static std::vector<StandIn> standIns;
    return standIns;
}

// Where a routine's stand-in goes: the BGA loader keeps its prologue and
// undo bytes, so that a detour's trampoline really re-enters its body.
HostAddress StandInAddress(HostAddress routine) {
    return routine == HP::hostBgaLoader ? HP::hostBgaLoaderBody + 3 : routine;
}

void BenchHostEntry() { LogEvent("hostEntry"); }

// Each host byte is laid down once; two items on one byte are a bench fault.
class Layout {
public:
    void Put(HostAddress address, const std::vector<std::uint8_t>& bytes, const char* what) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            auto [it, fresh] = owner_.emplace(address + static_cast<HostAddress>(i), what);
            if (!fresh) {
                std::fprintf(stderr, "hostbench: %s overlaps %s at 0x%lx\n", what, it->second,
                             static_cast<unsigned long>(address + i));
                ExitProcess(96);
            }
        }
        WriteHostBytes(address, bytes);
    }
    void PutJump(HostAddress address, const void* function, const char* what) {
        Put(address, X86::Jump(address, Address(function)), what);
    }

private:
    std::map<HostAddress, const char*> owner_;
};

}  // namespace

const std::vector<HostSite>& HostSites() {
    static const std::vector<HostSite> sites = BuildSites();
    return sites;
}

void RegisterContinuation(HostAddress address) { Continuations().push_back(address); }

std::vector<std::uint8_t> ShippedStartupJump() {
    return X86::Jump(HP::hostStartupJump, HP::hostStartupJump + X86::kLength);
}

std::vector<std::uint8_t> ShippedRuntimeName() {
    constexpr char kName[] = "Tervanix.dll";
    return {std::begin(kName), std::end(kName) - 1};
}

void LayHostBytesBack() {
    for (const HostSite& site : HostSites()) WriteHostBytes(site.site, site.original);
    WriteHostBytes(HP::hostStartupJump, ShippedStartupJump());
    WriteHostBytes(HP::hostRuntimeImportName, ShippedRuntimeName());
    FlushInstructionCache(GetCurrentProcess(), nullptr, 0);
}

int RegisterStandIn(HostAddress routine, const void* function) {
    StandIns().push_back({routine, function});
    return static_cast<int>(StandIns().size());
}

void LayOutHostImage() {
    Layout layout;
    for (const HostSite& site : HostSites()) layout.Put(site.site, site.original, "a host site");

    // Every patched CALL site continues at the next instruction, the
    // push-and-jump sites at their resume addresses, the cave at its return.
    for (const HostSite& site : HostSites()) {
        if (site.original.size() == X86::kLength && (site.original[0] == X86::kCall || site.original[0] == 0xFF)) {
            RegisterContinuation(site.site + X86::kLength);
        }
    }
    for (const auto& site : HP::hostBgaPictureSites) RegisterContinuation(site.resume);
    RegisterContinuation(HP::hostSoundCaveReturn);
    for (HostAddress c : Continuations()) {
        layout.Put(c, X86::Jump(c, BoundaryReturnAddress()), "a continuation");
    }

    const std::pair<HostAddress, const char*> routines[] = {
        {HP::hostPlayWaitPrelude, "hostPlayWaitPrelude"},     {HP::hostPlayWaitTick, "hostPlayWaitTick"},
        {HP::hostImeGuardedRoutine, "hostImeGuardedRoutine"}, {HP::hostWindowRestoreTail, "hostWindowRestoreTail"},
        {HP::hostLoadSoundFile, "hostLoadSoundFile"},         {HP::hostWindowProc, "hostWindowProc"},
        {HP::hostFrameRoutine, "hostFrameRoutine"},           {HP::hostStopAllTail, "hostStopAllTail"},
        {HP::hostBgaLoader, "hostBgaLoader (body)"},
    };
    for (const auto& [routine, name] : routines) layout.PutJump(StandInAddress(routine), MakeTrap(name), name);
    layout.PutJump(HP::hostEntry, reinterpret_cast<const void*>(&BenchHostEntry), "hostEntry");
    for (const StandIn& standIn : StandIns()) InstallJump(StandInAddress(standIn.routine), standIn.function);

    InstallRuntimeCells();
    FlushInstructionCache(GetCurrentProcess(), nullptr, 0);
}
