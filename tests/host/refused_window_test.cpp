// A protection change that the system refuses: nothing of that window's batch
// is written, the debugger is told which window it was, and the start goes on
// without the batch instead of ending the player in a store to read-only code.
#include <doctest/doctest.h>

#include <windows.h>

#include <cstring>
#include <memory>

#include "bench/bench.h"
#include "bench/x86.h"
#include "plugin/installer.h"
#include "tests/movie/debug_texts.h"

namespace HP = HostProfile;

namespace {

using VirtualProtectFn = BOOL(WINAPI*)(LPVOID, SIZE_T, DWORD, PDWORD);

// Refuses every protection change of one window, noting each; any other
// call goes on to the function the cell held before.
HostAddress gRefusedBase = 0;
VirtualProtectFn gPassOn = nullptr;
ScopedImport<VirtualProtectFn> gPluginCell;  // for the rest of the run

BOOL WINAPI RefusingVirtualProtect(LPVOID address, SIZE_T size, DWORD protection, PDWORD previous) {
    const HostAddress base = Address(address);
    if (base != gRefusedBase) return gPassOn(address, size, protection, previous);
    LogEvent("VirtualProtect " + Hex(base) + " " + Hex(static_cast<std::uint32_t>(size)) + " " + Hex(protection) +
             " refused");
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// Lives from before the start to the test that reads it.
std::unique_ptr<DebugTexts> gStartTexts;

void RefusePatchWindow() {
    gRefusedBase = HP::patchWindow.base;
    // Before the start, outside any test: no doctest check here.
    if (gPluginCell.Redirect("kernel32.dll", "VirtualProtect", &RefusingVirtualProtect)) gPassOn = gPluginCell.real();
    gStartTexts = std::make_unique<DebugTexts>();
}

// The bench's own import cell: the static copy of the product code in the
// bench calls through it.
class BenchVirtualProtectRefusing {
public:
    explicit BenchVirtualProtectRefusing(HostAddress base)
        : cell_("kernel32.dll", "VirtualProtect", &RefusingVirtualProtect, GetModuleHandleA(nullptr)) {
        gRefusedBase = base;
        gPassOn = cell_.real();
    }

private:
    ScopedImport<VirtualProtectFn> cell_;
};

}  // namespace

BENCH_SCENARIO(refused_windows,
               .ini = "[Tervanix]\r\nCustomSpecifiedBMSPlay=1\r\nDisableIME=1\r\nWindowMemorize=1\r\n"
                      "BGAMovie=1\r\nAutoPriority=1\r\nMinimumComboEffect=1\r\n",
               .prepare = RefusePatchWindow);

TEST_SUITE("refused_windows") {
    TEST_CASE("a refused patch window: no byte written, the window named, the priority set and hostEntry run") {
        CHECK(ImageChangesSinceStart().empty());
        // No second protection change and no flush: nothing was written to restore.
        const std::vector<std::string> expected = {"VirtualProtect 0x401000 0x48000 0x40 refused",
                                                   "SetPriorityClass 0x8000", "hostEntry"};
        CHECK(Events() == expected);
        REQUIRE(gStartTexts);
        CHECK(gStartTexts->texts() ==
              Texts{"VirtualProtect refused the patch window 0x401000..0x448fff: nothing patched"});
        gStartTexts.reset();
        CHECK(GetPriorityClass(GetCurrentProcess()) == ABOVE_NORMAL_PRIORITY_CLASS);
    }

    TEST_CASE("a refused start-up window: the start-up jump and the runtime's name keep the host's bytes") {
        // The library entry ran before the bench could refuse anything; the
        // same code, as the bench's static copy, runs here with the host's own
        // bytes laid back first.
        const std::vector<std::uint8_t> jump = ReadBytes(HP::hostStartupJump, 5);
        const std::vector<std::uint8_t> name = ReadBytes(HP::hostRuntimeImportName, 12);
        // The host's jump onto the RET after it.
        const std::vector<std::uint8_t> hostJump = X86::Jump(HP::hostStartupJump, HP::hostStartupJump + X86::kLength);
        const std::vector<std::uint8_t> hostName(reinterpret_cast<const std::uint8_t*>("Tervanix.dll"),
                                                 reinterpret_cast<const std::uint8_t*>("Tervanix.dll") + 12);
        WriteHostBytes(HP::hostStartupJump, hostJump);
        WriteHostBytes(HP::hostRuntimeImportName, hostName);
        ClearEvents();
        {
            DebugTexts texts;
            const BenchVirtualProtectRefusing refusing(HP::startupWindow.base);
            PrePatch();
            CHECK(texts.texts() ==
                  Texts{"VirtualProtect refused the start-up window 0x50d000..0x50dfff: nothing patched"});
        }
        CHECK(Events() == std::vector<std::string>{"VirtualProtect 0x50d000 0x1000 0x4 refused"});
        CHECK(ReadBytes(HP::hostStartupJump, 5) == hostJump);
        CHECK(ReadBytes(HP::hostRuntimeImportName, 12) == hostName);
        WriteHostBytes(HP::hostStartupJump, jump);
        WriteHostBytes(HP::hostRuntimeImportName, name);
    }
}
