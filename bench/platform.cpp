// The platform calls the bench controls, reached by rewriting the plug-in's
// import cells, and the trace of the plug-in's stores during the start.
#include <windows.h>

#include <doctest/doctest.h>

#include <cstring>
#include <map>

#include "bench/bench.h"
#include "bench/bench_internal.h"

namespace {

// --- import cells --------------------------------------------------------------

void** FindImportCell(HMODULE module, const char* dll, const char* function) {
    // Walks the import directory of the module as mapped, where every offset counts from the
    // module's base. The DLL name matches in any case, the function name only exactly; the result
    // is null when no named import fits.
    auto* base = reinterpret_cast<std::uint8_t*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); desc->Name; ++desc) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + desc->Name), dll) != 0) continue;
        // Two parallel arrays: the loader overwrites the cells with addresses, so the names have
        // to be read from the other array while both pointers advance together.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->OriginalFirstThunk);
        auto* cells = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++cells) {
            // An import by ordinal carries no name to compare; its cell is still stepped over, so
            // the arrays stay in line.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
                return reinterpret_cast<void**>(&cells->u1.Function);
            }
        }
    }
    return nullptr;
}

// --- key state -----------------------------------------------------------------

bool gKeyDown[256];
std::function<SHORT(int)> gKeyStateHook;

// An installed hook decides alone and the key table is not consulted. Otherwise the top bit of the
// result says the key is down; the low bit is never set, and a key outside 0..255 counts as up.
SHORT WINAPI FakeGetAsyncKeyState(int key) {
    if (gKeyStateHook) return gKeyStateHook(key);
    return (key >= 0 && key < 256 && gKeyDown[key]) ? static_cast<SHORT>(0x8000) : 0;
}

// --- protection, flush, priority -------------------------------------------------

bool gTracing = false;
DWORD gProtectionBeforeStart = 0;
// Keyed by the exact address passed, not by its page, so a later call sees an earlier protection
// only if it names the same address.
std::map<std::uintptr_t, DWORD> gVirtualProtection;  // what the plug-in believes, while tracing

BOOL WINAPI FakeVirtualProtect(LPVOID address, SIZE_T size, DWORD protection, PDWORD previous) {
    LogEvent("VirtualProtect " + Hex(Address(address)) + " " + Hex(static_cast<std::uint32_t>(size)) + " " +
             Hex(protection));
    if (!gTracing) return VirtualProtect(address, size, protection, previous);
    // While tracing, the host pages stay read-only so that every store is seen;
    // the plug-in is told what it would have been told.
    const auto key = reinterpret_cast<std::uintptr_t>(address);
    // The first call on an address reports the protection from before the start, the next one what
    // the first asked for. An unlock followed by a restore at one address thus gets the same
    // answers as without the trace.
    auto it = gVirtualProtection.find(key);
    const DWORD before = it == gVirtualProtection.end() ? gProtectionBeforeStart : it->second;
    gVirtualProtection[key] = protection;
    if (previous) *previous = before;
    return TRUE;
}

BOOL WINAPI FakeFlushInstructionCache(HANDLE process, LPCVOID address, SIZE_T size) {
    LogEvent("FlushInstructionCache " + Hex(Address(address)) + " " + Hex(static_cast<std::uint32_t>(size)));
    // This call goes through the executable's own import cell, which PatchPluginImport leaves
    // alone, so it reaches the system and does not come back here.
    return FlushInstructionCache(process, address, size);
}

BOOL WINAPI FakeSetPriorityClass(HANDLE process, DWORD priorityClass) {
    LogEvent("SetPriorityClass " + Hex(priorityClass));
    return SetPriorityClass(process, priorityClass);
}

// --- message boxes -------------------------------------------------------------

using MessageBoxWFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
using MessageBoxAFn = int(WINAPI*)(HWND, LPCSTR, LPCSTR, UINT);
MessageBoxWFn gRealMessageBoxW = nullptr;
MessageBoxAFn gRealMessageBoxA = nullptr;
std::vector<MessageBoxSeen> gOwnerlessBoxes;

std::wstring Wide(const char* text) {
    if (text == nullptr) return {};
    // A length of -1 makes the count include the terminator, which pop_back takes off again: "OK"
    // converts to three characters and ends as two. A failed conversion counts zero and yields an
    // empty string.
    std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), static_cast<int>(wide.size()));
    if (!wide.empty()) wide.pop_back();
    return wide;
}

int NoteOwnerlessBox(const char* function, std::wstring caption, std::wstring text, UINT type) {
    LogEvent(function);
    gOwnerlessBoxes.push_back({std::move(caption), std::move(text), type});
    return IDOK;
}

int WINAPI FakeMessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    if (owner != nullptr) return gRealMessageBoxW(owner, text, caption, type);
    return NoteOwnerlessBox("MessageBoxW", caption ? caption : L"", text ? text : L"", type);
}

int WINAPI FakeMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    if (owner != nullptr) return gRealMessageBoxA(owner, text, caption, type);
    return NoteOwnerlessBox("MessageBoxA", Wide(caption), Wide(text), type);
}

// --- write trace -------------------------------------------------------------------

PVOID gTraceHandler = nullptr;
// First of the two pages opened for the store being stepped over; zero when none is open.
std::uintptr_t gOpenedPage = 0;

void ProtectImage(DWORD protection) {
    DWORD old;
    VirtualProtect(HostPtr<void>(kImageBase), kImageEnd - kImageBase, protection, &old);
}

// Lets each store into the read-only image through one at a time. The write fault is logged, the
// pages are opened and the store runs again with the trap flag set; the single-step exception that
// follows closes the pages, so the next store faults too.
LONG CALLBACK TraceHandler(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2 &&
        record->ExceptionInformation[0] == 1) {
        const std::uintptr_t address = record->ExceptionInformation[1];
        if (address >= kImageBase && address < kImageEnd) {
            LogEvent("write " + Hex(static_cast<std::uint32_t>(address)));
            // A store at 0x402ffe opens 0x402000..0x403fff, which covers a dword that ends at
            // 0x403001.
            gOpenedPage = address & ~std::uintptr_t(0xFFF);
            DWORD old;
            // A store may straddle two pages.
            VirtualProtect(reinterpret_cast<void*>(gOpenedPage), 0x2000, PAGE_EXECUTE_READWRITE, &old);
            info->ContextRecord->EFlags |= 0x100;  // trap after the store
            return EXCEPTION_CONTINUE_EXECUTION;
        }
    }
    // The open page marks the step as one requested above; any other single step is passed on to
    // the remaining handlers.
    if (record->ExceptionCode == EXCEPTION_SINGLE_STEP && gOpenedPage != 0) {
        DWORD old;
        VirtualProtect(reinterpret_cast<void*>(gOpenedPage), 0x2000, PAGE_EXECUTE_READ, &old);
        gOpenedPage = 0;
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void* PatchPluginImport(const char* dll, const char* function, const void* replacement) {
    return PatchModuleImport(PluginModule(), dll, function, replacement);
}

void* PatchModuleImport(HMODULE module, const char* dll, const char* function, const void* replacement) {
    void** cell = FindImportCell(module, dll, function);
    if (cell == nullptr) return nullptr;
    // The cell's page may be read-only, so it is opened for the swap and then given its former
    // protection. The last argument of the second call is needed because VirtualProtect fails
    // without a place for the old value.
    DWORD old;
    VirtualProtect(cell, sizeof(void*), PAGE_READWRITE, &old);
    void* previous = *cell;
    *cell = const_cast<void*>(replacement);
    VirtualProtect(cell, sizeof(void*), old, &old);
    return previous;
}

std::uint32_t ProtectionBeforeStart() { return gProtectionBeforeStart; }

namespace {

bool StillLoaded(HMODULE module) {
    HMODULE found = nullptr;
    // With these flags the second argument is an address, not a name, and the module's reference
    // count stays as it is. Comparing the result with the handle rules out another module that now
    // covers that address.
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(module), &found) &&
           found == module;
}

}  // namespace

bool ImportRedirect::Redirect(HMODULE module, const char* dll, const char* function, const void* replacement) {
    // A set dll_ marks the redirect as active. It is set only once the cell is found, so a failed
    // attempt leaves the object free for another try. Both names are kept as pointers and must
    // outlive the redirect.
    if (dll_ != nullptr) return false;
    module_ = module != nullptr ? module : PluginModule();
    void** cell = FindImportCell(module_, dll, function);
    if (cell == nullptr) return false;
    // Read before the cell changes: the replacement may be called at once.
    previous_ = *cell;
    dll_ = dll;
    function_ = function;
    PatchModuleImport(module_, dll, function, replacement);
    return true;
}

void ImportRedirect::Require(bool redirected, const char* dll, const char* function) {
    REQUIRE_MESSAGE(redirected, "no import cell of " << function << " (" << dll << ") to redirect");
}

void ImportRedirect::Restore() {
    // Writes previous_ back whatever the cell holds now, so two redirects of one cell must end in
    // reverse order. If the earlier one ended first, the later one would afterwards put the
    // earlier replacement back.
    if (dll_ != nullptr && StillLoaded(module_)) PatchModuleImport(module_, dll_, function_, previous_);
    dll_ = nullptr;
}

ImportRedirect::~ImportRedirect() { Restore(); }

const std::vector<MessageBoxSeen>& OwnerlessMessageBoxes() { return gOwnerlessBoxes; }
void ClearOwnerlessMessageBoxes() { gOwnerlessBoxes.clear(); }

void SetKeyDown(int virtualKey, bool down) { gKeyDown[virtualKey & 0xFF] = down; }
// An empty function hands the answers back to the table that SetKeyDown fills.
void SetKeyStateHook(std::function<SHORT(int)> hook) { gKeyStateHook = std::move(hook); }

// Runs once, after the plug-in is loaded. A second run would get FakeMessageBoxW back as the real
// routine, and a box with an owner would then call itself without end.
void InstallPlatformFakes() {
    PatchPluginImport("user32.dll", "GetAsyncKeyState", reinterpret_cast<const void*>(&FakeGetAsyncKeyState));
    PatchPluginImport("kernel32.dll", "VirtualProtect", reinterpret_cast<const void*>(&FakeVirtualProtect));
    PatchPluginImport("kernel32.dll", "FlushInstructionCache",
                      reinterpret_cast<const void*>(&FakeFlushInstructionCache));
    PatchPluginImport("kernel32.dll", "SetPriorityClass", reinterpret_cast<const void*>(&FakeSetPriorityClass));
    // Either may be missing from the plug-in's imports.
    gRealMessageBoxW = reinterpret_cast<MessageBoxWFn>(
        PatchPluginImport("user32.dll", "MessageBoxW", reinterpret_cast<const void*>(&FakeMessageBoxW)));
    gRealMessageBoxA = reinterpret_cast<MessageBoxAFn>(
        PatchPluginImport("user32.dll", "MessageBoxA", reinterpret_cast<const void*>(&FakeMessageBoxA)));
}

// The order matters: the protection is queried before ProtectImage changes it, and the handler
// stands before the image turns read-only, since a store in between would fault with nobody to let
// it through.
void BeginWriteTrace() {
    gVirtualProtection.clear();
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(HostPtr<void>(kImageBase), &info, sizeof info);
    gProtectionBeforeStart = info.Protect;
    gTracing = true;
    gTraceHandler = AddVectoredExceptionHandler(1, TraceHandler);
    ProtectImage(PAGE_EXECUTE_READ);
}

void EndWriteTrace() {
    // The image becomes writable before the handler goes, for the same reason. It stays writable
    // and executable, whatever protections the plug-in asked for during the trace.
    ProtectImage(PAGE_EXECUTE_READWRITE);
    RemoveVectoredExceptionHandler(gTraceHandler);
    gTracing = false;
}
