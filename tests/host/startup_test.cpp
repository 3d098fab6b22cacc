// The library entry and the Installer: what a start writes into the host, in
// which order, and what it leaves alone.
#include <doctest/doctest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "bench/bench.h"
#include "bench/x86.h"
#include "tests/host/expected_patches.h"

namespace HP = HostProfile;
using G = PatchGroup;

namespace {

// Keeps the logged order and drops the single stores. With position 0, rfind can match only at the
// start of the text, so it serves as a prefix test.
std::vector<std::string> NonWriteEvents() {
    std::vector<std::string> events;
    for (const std::string& e : Events()) {
        if (e.rfind("write ", 0) != 0) events.push_back(e);
    }
    return events;
}

// Base, size and requested protection: 0x401000 plus 0x48000 makes 0x448fff the window's last
// byte.
std::string OpenPatchWindow() { return "VirtualProtect 0x401000 0x48000 0x40"; }
// The close passes back the protection the open reported.
std::string ClosePatchWindow() { return "VirtualProtect 0x401000 0x48000 " + Hex(ProtectionBeforeStart()); }

// The 12 compared characters leave out the terminator, so byte 12 is checked on its own; a longer
// name would otherwise pass.
void CheckStartupBinding() {
    CHECK(ReadByte(HP::hostStartupJump) == X86::kJump);
    CHECK(InPluginCode(RelativeTarget(HP::hostStartupJump)));
    CHECK(std::memcmp(HostPtr<char>(HP::hostRuntimeImportName), "MSVBVM60.DLL", 12) == 0);
    CHECK(ReadByte(HP::hostRuntimeImportName + 12) == 0);
}

// A site without a row gives rows.size(), which is no row's index, so counting it among the
// written rows finds nothing and the check fails.
std::size_t RowIndexOf(HostAddress site) {
    const auto& rows = ExpectedPatches();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].site == site) return i;
    }
    return rows.size();
}

// Closes the settings dialog as soon as it shows, and notes that it did.
volatile LONG dialogSeen = 0;
// Needs its own thread, since the dialog holds the one that calls StartHost. It looks 400 times at
// most, 50 ms apart, so without a dialog it gives up after about 20 seconds and the test's wait
// for it still ends.
DWORD WINAPI CloseDialogWhenShown(void*) {
    for (int i = 0; i < 400 && !dialogSeen; ++i) {
        HWND dialog =
            FindWindowW(L"#32770", L"Tervanix \u74b0\u5883\u30ab\u30b9\u30bf\u30e0\u30c0\u30a4\u30a2\u30ed\u30b0");
        if (dialog) {
            dialogSeen = 1;
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        }
        Sleep(50);
    }
    return 0;
}

}  // namespace

BENCH_SCENARIO(startup_no_ini);
BENCH_SCENARIO(startup_all_options,
               .ini = "[Tervanix]\r\nCustomSpecifiedBMSPlay=1\r\nDisableIME=1\r\nWindowMemorize=1\r\n"
                      "BGAMovie=1\r\nAutoPriority=1\r\nMinimumComboEffect=1\r\n");
// Only MinimumComboEffect and AutoPriority are to come out on: "zero" and "00" count as off, and
// BGAMovie stands under the wrong section.
BENCH_SCENARIO(startup_option_values,
               .ini = "[Tervanix]\r\nMinimumComboEffect=2\r\nCustomSpecifiedBMSPlay=0\r\nDisableIME=zero\r\n"
                      "WindowMemorize=00\r\nAutoPriority=7\r\n[Other]\r\nBGAMovie=1\r\n");
// The option is on so that a start that went on regardless would show as patches. The test calls
// StartHost itself, because the closing thread has to exist first.
BENCH_SCENARIO(startup_pause, .ini = "[Tervanix]\r\nMinimumComboEffect=1\r\n", .pauseDown = true,
               .startBeforeTests = false);

TEST_SUITE("startup_no_ini") {
    TEST_CASE("the library entry retargets the start-up jump and restores the runtime's name") {
        CheckStartupBinding();
    }

    TEST_CASE("without an ini file exactly the group always is written") { CheckPatchesWritten({G::Always}); }

    TEST_CASE("the window opens, the group is written, the window closes, the cache is flushed, hostEntry runs") {
        const std::vector<std::string> expected = {OpenPatchWindow(), ClosePatchWindow(),
                                                   "FlushInstructionCache 0x0 0x0", "hostEntry"};
        CHECK(NonWriteEvents() == expected);
        CHECK(GetPriorityClass(GetCurrentProcess()) == NORMAL_PRIORITY_CLASS);
    }

    TEST_CASE("the data writes go in table order") {
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i < ExpectedPatches().size(); ++i) {
            if (ExpectedPatches()[i].group == G::Always) expected.push_back(i);
        }
        CHECK(RowsInWriteOrder() == expected);
    }
}

TEST_SUITE("startup_all_options") {
    TEST_CASE("every group is written, in the Installer's order") {
        CheckPatchesWritten({G::Always, G::CustomSpecifiedBMSPlay, G::DisableIME, G::BGAMovie, G::WindowMemorize,
                             G::MinimumComboEffect});
        const std::vector<std::size_t> order = RowsInWriteOrder();
        std::vector<std::size_t> expected(ExpectedPatches().size());
        // With every group on, the written rows must be 0, 1, 2 and so on: the table itself stands
        // in the Installer's order.
        for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = i;
        CHECK(order == expected);
    }

    TEST_CASE("then the window closes, the cache is flushed, the priority rises and hostEntry runs") {
        const std::vector<std::string> expected = {OpenPatchWindow(), ClosePatchWindow(),
                                                   "FlushInstructionCache 0x0 0x0", "SetPriorityClass 0x8000",
                                                   "hostEntry"};
        CHECK(NonWriteEvents() == expected);
        // Every store lies between the open and the close.
        const auto& events = Events();
        // The search skips the first event because the open and the close have the same text if
        // the earlier protection was 0x40 too. A missing close would leave an empty range here,
        // but the sequence check above fails then.
        const auto close = std::find(events.begin() + 1, events.end(), ClosePatchWindow());
        CHECK(std::none_of(close, events.end(), [](const std::string& e) { return e.rfind("write ", 0) == 0; }));
        CHECK(GetPriorityClass(GetCurrentProcess()) == ABOVE_NORMAL_PRIORITY_CLASS);
    }

    TEST_CASE("the combo-effect jumps carry their displacements") {
        // The displacement is little-endian and counts from the end of the 5-byte jump: 0x43e21c +
        // 5 + 0x143 = 0x43e364, and for the next one 0x43e783 + 5 + 0x142 = 0x43e8ca.
        CHECK(ReadBytes(0x43e21c, 5) == std::vector<std::uint8_t>{0xE9, 0x43, 0x01, 0x00, 0x00});
        CHECK(ReadBytes(0x43e783, 5) == std::vector<std::uint8_t>{0xE9, 0x42, 0x01, 0x00, 0x00});
        // The 16 bytes go as four 32-bit stores.
        const std::vector<std::size_t> order = RowsInWriteOrder();
        CHECK(std::count(order.begin(), order.end(), RowIndexOf(0x47b192)) == 1);
        std::size_t stores = 0;
        for (const std::string& e : Events()) {
            if (e.rfind("write ", 0) != 0) continue;
            // Skips the six characters of "write "; stoul takes the 0x prefix and stops at the
            // first character that is no hex digit.
            const auto a = std::stoul(e.substr(6), nullptr, 16);
            if (a >= 0x47b192 && a < 0x47b1a2) ++stores;
        }
        CHECK(stores == 4);
    }
}

TEST_SUITE("startup_option_values") {
    TEST_CASE("2 and 7 turn an option on; 0, 00, text and a key in another section leave it off") {
        CheckPatchesWritten({G::Always, G::MinimumComboEffect});
        CHECK(GetPriorityClass(GetCurrentProcess()) == ABOVE_NORMAL_PRIORITY_CLASS);
    }
}

TEST_SUITE("startup_pause") {
    TEST_CASE("with Pause down the settings dialog runs, nothing is patched and hostEntry never runs") {
        HANDLE closer = CreateThread(nullptr, 0, CloseDialogWhenShown, nullptr, 0, nullptr);
        StartHost();
        WaitForSingleObject(closer, INFINITE);
        CloseHandle(closer);
        CHECK(dialogSeen == 1);
        // The binding is made at the library entry, before Pause matters, so it holds here
        // although no group is written.
        CheckStartupBinding();
        CHECK(ImageChangesSinceStart().empty());
        CHECK(Events().empty());
    }
}
