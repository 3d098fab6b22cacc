// The host bench: this executable stands in for the host player. Its own
// image holds the host's range 0x401000..0x50dfff; it imports DummyMessage, so
// Windows loads Tervanix.dll into it first; and each run plays one scenario,
// started once, as the host starts once.
//
// This process holds two copies of the product code:
// - Tervanix.dll, which Windows loads for the DummyMessage import. Its library
//   entry and Installer patch the host image, so whatever reaches the plug-in
//   through the host (a patched site, an address written into a host cell or
//   pushed by a host site, CallHost on a host address) runs in the DLL, with
//   the DLL's globals and the DLL's import cells, which PatchPluginImport and
//   ScopedImport rewrite.
// - tervanix_core, linked statically into this executable so that tests can
//   name product code. A direct call (Movie::BuildGraph, HostString::FromAnsi,
//   PatchWriter::WriteJump), and CallHost on an address taken here
//   (AddressOf(&BgaLoadTrampoline)), reach this copy: its globals are not the
//   DLL's, and it imports through the executable's own cells (PatchModuleImport
//   of the bench's module), which PatchPluginImport does not touch.
// Both copies read and write the one host image.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "bench/boundary.h"
#include "host/host_profile.h"

// --- Scenarios -------------------------------------------------------------

struct Scenario {
    const char* name = nullptr;
    // Text of "_zqnfiles\zqn_conf.ini" beside the bench; nullptr: no file.
    const char* ini = nullptr;
    // false: not even the "_zqnfiles" folder exists.
    bool iniFolder = true;
    // GetAsyncKeyState(VK_PAUSE) answers "down" during the start.
    bool pauseDown = false;
    // true: the bench starts the host before the test cases run; false: the
    // test cases call StartHost themselves (dialog mode, for instance).
    bool startBeforeTests = true;
    // Runs after the bench has laid out the host image and before the start.
    void (*prepare)() = nullptr;
};

int RegisterScenario(const Scenario& scenario);
// A scenario named as its identifier (the name CTest runs it by: see
// tervanix_scenario); the other fields as designated initializers. Its test
// cases go in TEST_SUITE("ident").
#define BENCH_SCENARIO(ident, ...)                       \
    [[maybe_unused]] static const int ident##_scenario = \
        RegisterScenario(Scenario{.name = #ident __VA_OPT__(, ) __VA_ARGS__})

const Scenario& CurrentScenario();

// Enters the host's start-up jump, as the host's start-up code does.
void StartHost();
bool HostStarted();

// --- The event log ---------------------------------------------------------
// Calls of stand-ins and intercepted platform functions, and (during the start)
// the host addresses the plug-in writes, in the order they happen.

void LogEvent(std::string event);
const std::vector<std::string>& Events();
void ClearEvents();
std::string Hex(std::uint32_t value);

// --- The host image ----------------------------------------------------------

// A pointer of this process (data or code) as the 32-bit word the host holds
// in a cell or pushes as an argument.
template <typename T>
HostAddress Address(T* pointer) {
    return static_cast<HostAddress>(reinterpret_cast<std::uintptr_t>(pointer));
}

inline constexpr HostAddress kImageBase = 0x401000;
inline constexpr HostAddress kImageEnd = 0x50e000;

std::uint8_t ReadByte(HostAddress address);
std::uint32_t ReadDword(HostAddress address);
std::vector<std::uint8_t> ReadBytes(HostAddress address, std::size_t count);
void WriteHostBytes(HostAddress address, const std::vector<std::uint8_t>& bytes);
void WriteHostDword(HostAddress address, std::uint32_t value);
// Writes a JMP at address to a bench function (a stand-in for a host routine).
void InstallJump(HostAddress address, const void* function);
// The target of a CALL or JMP with a 32-bit displacement at address.
HostAddress RelativeTarget(HostAddress site);

// The image as it stood right before the start, and the bytes that differ now.
struct ImageChange {
    HostAddress address;
    std::uint8_t before;
    std::uint8_t after;
};
std::vector<ImageChange> ImageChangesSinceStart();
std::uint8_t ByteBeforeStart(HostAddress address);
// The host pages' protection when the start began (what a VirtualProtect of the
// plug-in's reports as previous while the start is traced).
std::uint32_t ProtectionBeforeStart();

// Tervanix.dll as loaded.
HMODULE PluginModule();
bool InPluginCode(HostAddress address);

// --- Stand-ins for host routines ---------------------------------------------
// Every routine of HostProfile starts as a trap that ends the run with its name.
// A stand-in registered here takes the routine's place; Install... may also be
// called at any time to swap one in.

int RegisterStandIn(HostAddress routine, const void* function);
#define BENCH_STAND_IN(ident, routine, function)        \
    [[maybe_unused]] static const int ident##_standin = \
        RegisterStandIn(routine, reinterpret_cast<const void*>(function))

// A CALL site of the host, its original call as the host build has it, and
// where it continues.
struct HostSite {
    HostAddress site;
    std::vector<std::uint8_t> original;  // the host's own bytes at the site
};
const std::vector<HostSite>& HostSites();
// The host's own bytes back at every patch site and at the start-up binding,
// as the build ships them: the image a plug-in loaded now would find.
void LayHostBytesBack();
// The start-up jump and the runtime's name as the build ships them: the jump
// onto the RET after it, and the plug-in's own file name.
std::vector<std::uint8_t> ShippedStartupJump();
std::vector<std::uint8_t> ShippedRuntimeName();

// Makes the code at address end a jump-mode CallHost (a JMP to the bench's
// return point). The bench lays down one after every patched call site, at
// every push-and-jump resume address and at the sound cave's return.
void RegisterContinuation(HostAddress address);

// A small piece of code outside the host image that ends the run naming label.
const void* MakeTrap(const char* label);
// Points a runtime import cell at a bench routine.
void SetRuntimeCell(HostAddress cell, const void* function);

// --- Host runtime strings ----------------------------------------------------
// The runtime cells hold bench routines with the runtime's contracts; strings
// are real BSTRs, and every one the runtime makes is counted until freed.

void* MakeHostString(const wchar_t* text);  // a host-owned UTF-16 string
void FreeHostString(void* text);
std::size_t LiveRuntimeStrings();  // made by the runtime routines, not yet freed
std::size_t RuntimeFreeErrors();   // frees of strings the runtime did not make

// --- Fake objects reached by method slot -------------------------------------

// A method table whose every slot traps with the object's name and the slot,
// until set.
class FakeMethods {
public:
    explicit FakeMethods(const char* name, int slots = 64);
    FakeMethods& Set(int slot, const void* method);
    void** table() { return slots_.data(); }

private:
    std::vector<void*> slots_;
};

// --- Platform functions the bench controls -----------------------------------
// The DLL's import cells are rewritten from outside; the DLL has no switches.

void* PatchPluginImport(const char* dll, const char* function, const void* replacement);
// The same for any loaded module (the bench's own, for instance); returns the previous cell.
void* PatchModuleImport(HMODULE module, const char* dll, const char* function, const void* replacement);
// The untyped part of ScopedImport below.
class ImportRedirect {
public:
    ImportRedirect() = default;
    ~ImportRedirect();
    ImportRedirect(const ImportRedirect&) = delete;
    ImportRedirect& operator=(const ImportRedirect&) = delete;

    // The cell gets back what it held; real() still answers a call that
    // came in before.
    void Restore();

protected:
    // False, changing nothing, when the module imports no such function or
    // this one is redirected already. No doctest check here: a scenario's
    // preparation, outside any test, redirects too.
    bool Redirect(HMODULE module, const char* dll, const char* function, const void* replacement);
    // A doctest check that `redirected` holds, for a test's ScopedImport.
    static void Require(bool redirected, const char* dll, const char* function);
    void* previous_ = nullptr;

private:
    HMODULE module_ = nullptr;
    const char* dll_ = nullptr;
    const char* function_ = nullptr;
};

// One of the plug-in's import cells (or another module's) pointed at
// `replacement` while it lives; real() is what the cell held before: the
// system's routine, or the replacement of a watch made earlier, which gets
// the cell back when this one ends. real() is known before the cell reaches
// the replacement. A watch whose replacement runs on any thread holds one
// made empty in its published state and calls Redirect on it, so that every
// call finds real(). Should the module be unloaded meanwhile, its cell goes
// with it.
template <typename Fn>
class ScopedImport : public ImportRedirect {
public:
    ScopedImport() = default;
    // Inside a test: checks that the cell was found.
    ScopedImport(const char* dll, const char* function, Fn replacement, HMODULE module = nullptr) {
        Require(Redirect(dll, function, replacement, module), dll, function);
    }
    [[nodiscard]] bool Redirect(const char* dll, const char* function, Fn replacement, HMODULE module = nullptr) {
        return ImportRedirect::Redirect(module, dll, function, Address(replacement));
    }

    Fn real() const {
        if constexpr (kFunction) {
            return reinterpret_cast<Fn>(previous_);
        } else {
            return static_cast<Fn>(previous_);
        }
    }

private:
    static constexpr bool kFunction = std::is_pointer_v<Fn> && std::is_function_v<std::remove_pointer_t<Fn>>;
    static const void* Address(Fn replacement) {
        if constexpr (kFunction) {
            return reinterpret_cast<const void*>(replacement);
        } else {
            return replacement;
        }
    }
};

// The message boxes the plug-in showed without an owner window (its notices
// before the player starts), each noted as an event "MessageBoxW" and answered
// OK at once in place of a person. A box with an owner (the settings dialog's)
// is shown for real.
struct MessageBoxSeen {
    std::wstring caption;
    std::wstring text;
    UINT type;
};
const std::vector<MessageBoxSeen>& OwnerlessMessageBoxes();
void ClearOwnerlessMessageBoxes();

void SetKeyDown(int virtualKey, bool down);
// Called on every GetAsyncKeyState of the plug-in; returns the key state.
void SetKeyStateHook(std::function<SHORT(int)> hook);

// The folder of the bench executable and of its ini file.
std::string BenchFolder();
std::string IniPath();
std::string ReadIni();
