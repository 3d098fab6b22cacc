// The host image as the bench lays it out before the start: the host's own
// bytes at every patch site, the code that continues after each site, traps
// for every host routine and the stand-ins that replace them.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "bench/bench.h"
#include "bench/bench_internal.h"

namespace HP = HostProfile;

namespace {

std::vector<std::uint8_t> CallTo(HostAddress site, HostAddress target) {
    const std::uint32_t d = target - (site + 5);
    return {0xE8, std::uint8_t(d), std::uint8_t(d >> 8), std::uint8_t(d >> 16), std::uint8_t(d >> 24)};
}
std::vector<std::uint8_t> PushOf(std::uint32_t value) {
    return {0x68, std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16), std::uint8_t(value >> 24)};
}
std::vector<std::uint8_t> DwordMarker(std::uint32_t value) {
    return {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16), std::uint8_t(value >> 24)};
}
HostAddress TrapAddress(const char* label) {
    return static_cast<HostAddress>(reinterpret_cast<std::uintptr_t>(MakeTrap(label)));
}

std::vector<HostSite> BuildSites() {
    std::vector<HostSite> sites;
    sites.push_back({HP::hostValue502ea0Site, DwordMarker(0xA5A5A5A5)});
    for (std::size_t i = 0; i < std::size(HP::hostValue1332Sites); ++i) {
        sites.push_back({HP::hostValue1332Sites[i], DwordMarker(0xA5000000u | static_cast<std::uint32_t>(i))});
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
    for (const auto& [site, routine] : calls) sites.push_back({site, CallTo(site, routine)});
    // CALL DWORD PTR [ECX+0x44]: the host's call of its picture method; NOP; NOP.
    sites.push_back({HP::hostPictureLoadCall, {0xFF, 0x51, 0x44, 0x90, 0x90}});
    // PUSH of a code address the host later returns to; the RET after it stands
    // for that later return.
    sites.push_back({HP::hostSoundCavePush, PushOf(HP::hostSoundCaveReturn)});
    sites.push_back({HP::hostSoundCavePush + 5, {0xC3}});
    sites.push_back({HP::hostWindowProcPush, PushOf(HP::hostWindowProc)});
    // The four picture loads: a call of the host's own loader, then NOPs up to
    // where the host goes on.
    for (const auto& site : HP::hostBgaPictureSites) {
        std::vector<std::uint8_t> bytes = CallTo(site.site, TrapAddress("host picture-surface load (original site)"));
        bytes.resize(site.resume - site.site, 0x90);
        sites.push_back({site.site, bytes});
    }
    // The BGA loader: its prologue, and a body that undoes it and goes on into
    // the stand-in (installed at hostBgaLoaderBody + 3).
    sites.push_back({HP::hostBgaLoader, {std::begin(HP::hostBgaLoaderPrologue), std::end(HP::hostBgaLoaderPrologue)}});
    sites.push_back({HP::hostBgaLoaderBody, {0x8B, 0xE5, 0x5D}});
    // The code that the combo-effect patches cut short.
    sites.push_back({HP::hostComboEffectSkipA, std::vector<std::uint8_t>(16, 0x90)});
    sites.push_back({HP::hostComboEffectSkipB, std::vector<std::uint8_t>(5, 0x90)});
    sites.push_back({HP::hostComboEffectSkipC, std::vector<std::uint8_t>(5, 0x90)});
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

private:
    std::map<HostAddress, const char*> owner_;
};

std::vector<std::uint8_t> JumpBytes(HostAddress address, const void* function) {
    const HostAddress target = static_cast<HostAddress>(reinterpret_cast<std::uintptr_t>(function));
    const std::uint32_t d = target - (address + 5);
    return {0xE9, std::uint8_t(d), std::uint8_t(d >> 8), std::uint8_t(d >> 16), std::uint8_t(d >> 24)};
}

void InstallRuntimeCells();

}  // namespace

const std::vector<HostSite>& HostSites() {
    static const std::vector<HostSite> sites = BuildSites();
    return sites;
}

void RegisterContinuation(HostAddress address) { Continuations().push_back(address); }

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
        if (site.original.size() == 5 && (site.original[0] == 0xE8 || site.original[0] == 0xFF)) {
            RegisterContinuation(site.site + 5);
        }
    }
    for (const auto& site : HP::hostBgaPictureSites) RegisterContinuation(site.resume);
    RegisterContinuation(HP::hostSoundCaveReturn);
    for (HostAddress c : Continuations()) {
        layout.Put(c, JumpBytes(c, reinterpret_cast<const void*>(BoundaryReturnAddress())), "a continuation");
    }

    const std::pair<HostAddress, const char*> routines[] = {
        {HP::hostPlayWaitPrelude, "hostPlayWaitPrelude"},
        {HP::hostPlayWaitTick, "hostPlayWaitTick"},
        {HP::hostImeGuardedRoutine, "hostImeGuardedRoutine"},
        {HP::hostWindowRestoreTail, "hostWindowRestoreTail"},
        {HP::hostLoadSoundFile, "hostLoadSoundFile"},
        {HP::hostWindowProc, "hostWindowProc"},
        {HP::hostFrameRoutine, "hostFrameRoutine"},
        {HP::hostStopAllTail, "hostStopAllTail"},
        {HP::hostBgaLoader, "hostBgaLoader (body)"},
    };
    for (const auto& [routine, name] : routines) {
        const HostAddress at = StandInAddress(routine);
        layout.Put(at, JumpBytes(at, MakeTrap(name)), name);
    }
    layout.Put(HP::hostEntry, JumpBytes(HP::hostEntry, reinterpret_cast<const void*>(&BenchHostEntry)), "hostEntry");
    for (const StandIn& standIn : StandIns()) InstallJump(StandInAddress(standIn.routine), standIn.function);

    InstallRuntimeCells();
    FlushInstructionCache(GetCurrentProcess(), nullptr, 0);
}

// --- traps -----------------------------------------------------------------

namespace {

extern "C" [[noreturn]] void __cdecl BenchTrap(const char* label) {
    std::fprintf(stderr, "hostbench: unexpected call of %s\n", label);
    std::fflush(stderr);
    ExitProcess(97);
}

std::uint8_t* TrapArena() {
    static std::uint8_t* arena = static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, 0x100000, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    return arena;
}

}  // namespace

const void* MakeTrap(const char* label) {
    static std::size_t used = 0;
    std::uint8_t* p = TrapArena() + used;
    used += 16;
    // PUSH label; CALL BenchTrap
    const auto labelValue = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(label));
    p[0] = 0x68;
    std::memcpy(p + 1, &labelValue, 4);
    p[5] = 0xE8;
    const auto here = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p + 10));
    const auto trap = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&BenchTrap));
    const std::uint32_t d = trap - here;
    std::memcpy(p + 6, &d, 4);
    return p;
}

// --- runtime cells -----------------------------------------------------------

#include <oleauto.h>

#include <set>

namespace {

std::set<void*>& RuntimeStrings() {
    static std::set<void*> live;
    return live;
}
std::set<void*>& HostOwnedStrings() {
    static std::set<void*> owned;
    return owned;
}
std::size_t gFreeErrors = 0;

// The runtime's ANSI-to-host conversion: reads the counted string's length
// from the four bytes before its first character.
void __stdcall BenchStrFromAnsi(void** destination, const char* ansi) {
    std::uint32_t length;
    std::memcpy(&length, ansi - 4, 4);
    if (ansi[length] != 0) ++gFreeErrors;  // not a counted string
    const int wide = MultiByteToWideChar(CP_ACP, 0, ansi, static_cast<int>(length), nullptr, 0);
    BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(wide));
    MultiByteToWideChar(CP_ACP, 0, ansi, static_cast<int>(length), text, wide);
    RuntimeStrings().insert(text);
    *destination = text;
}

void __stdcall BenchStrToAnsi(void** destination, void* hostString) {
    if (hostString == nullptr) {  // the empty string
        *destination = nullptr;
        return;
    }
    const auto* wide = static_cast<const wchar_t*>(hostString);
    const int wideLength = static_cast<int>(SysStringLen(static_cast<BSTR>(hostString)));
    const int bytes = WideCharToMultiByte(CP_ACP, 0, wide, wideLength, nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, wideLength, ansi.data(), bytes, nullptr, nullptr);
    BSTR text = SysAllocStringByteLen(ansi.data(), static_cast<UINT>(bytes));
    RuntimeStrings().insert(text);
    *destination = text;
}

void __fastcall BenchFreeStr(void** variable) {
    void* text = *variable;
    if (text != nullptr) {
        if (RuntimeStrings().erase(text) == 1) {
            SysFreeString(static_cast<BSTR>(text));
        } else {
            ++gFreeErrors;
        }
    }
    *variable = nullptr;
}

void InstallRuntimeCells() {
    SetRuntimeCell(HP::hostStrFromAnsi, reinterpret_cast<const void*>(&BenchStrFromAnsi));
    SetRuntimeCell(HP::hostStrToAnsi, reinterpret_cast<const void*>(&BenchStrToAnsi));
    SetRuntimeCell(HP::hostFreeStr, reinterpret_cast<const void*>(&BenchFreeStr));
    if (ReadDword(HP::hostNewObject) == 0) SetRuntimeCell(HP::hostNewObject, MakeTrap("hostNewObject"));
    if (ReadDword(HP::hostWaitPassCall) == 0) SetRuntimeCell(HP::hostWaitPassCall, MakeTrap("hostWaitPassCall"));
}

}  // namespace

void SetRuntimeCell(HostAddress cell, const void* function) {
    WriteHostDword(cell, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(function)));
}

void* MakeHostString(const wchar_t* text) {
    BSTR s = SysAllocString(text);
    HostOwnedStrings().insert(s);
    return s;
}

void FreeHostString(void* text) {
    if (HostOwnedStrings().erase(text) == 1) SysFreeString(static_cast<BSTR>(text));
}

std::size_t LiveRuntimeStrings() { return RuntimeStrings().size(); }
std::size_t RuntimeFreeErrors() { return gFreeErrors; }
