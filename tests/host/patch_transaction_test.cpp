// The end of a patch batch that the system refuses: the window's protection
// not set back, or the instruction cache not flushed. The player goes on, and
// the debugger is told which step failed. The batch here is the bench's static
// copy of the product code, on the start-up window, with the bench's own
// import cells refusing.
#include <doctest/doctest.h>

#include <windows.h>

#include "bench/bench.h"
#include "host/patch_batch.h"
#include "tests/movie/debug_texts.h"

namespace HP = HostProfile;

BENCH_SCENARIO(patch_transaction);

namespace {

using VirtualProtectFn = BOOL(WINAPI*)(LPVOID, SIZE_T, DWORD, PDWORD);
using FlushFn = BOOL(WINAPI*)(HANDLE, LPCVOID, SIZE_T);

VirtualProtectFn gRealVirtualProtect = nullptr;
FlushFn gRealFlush = nullptr;
int gProtections = 0;  // the window's protection changes so far
bool gRefuseClose = false;
bool gRefuseFlush = false;

// The first change (the window's open) goes through; the second (its close)
// is refused when the case says so.
BOOL WINAPI SecondRefused(LPVOID address, SIZE_T size, DWORD protection, PDWORD previous) {
    if (++gProtections == 2 && gRefuseClose) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return gRealVirtualProtect(address, size, protection, previous);
}

BOOL WINAPI FlushRefused(HANDLE process, LPCVOID address, SIZE_T size) {
    if (gRefuseFlush) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return gRealFlush(process, address, size);
}

struct Case {
    const char* what;
    bool refuseClose;
    bool refuseFlush;
    Texts expected;
};

const Case kCases[] = {
    {"both steps done", false, false, {}},
    {"the close refused",
     true,
     false,
     {"VirtualProtect did not restore the start-up window 0x50d000..0x50dfff (error 5): it stays writable"}},
    {"the flush failed", false, true, {"FlushInstructionCache failed after the start-up window's patches (error 6)"}},
    {"both failed",
     true,
     true,
     {"VirtualProtect did not restore the start-up window 0x50d000..0x50dfff (error 5): it stays writable",
      "FlushInstructionCache failed after the start-up window's patches (error 6)"}},
};

}  // namespace

TEST_SUITE("patch_transaction") {
    TEST_CASE("a close or a flush that fails at the batch's end is told to the debugger") {
        // The system's own entries, read from the cells before they are
        // redirected: the redirects themselves change a cell's protection
        // through the cell being redirected.
        gRealVirtualProtect = &VirtualProtect;
        gRealFlush = &FlushInstructionCache;
        const HMODULE bench = GetModuleHandleA(nullptr);
        ScopedImport<VirtualProtectFn> protect("kernel32.dll", "VirtualProtect", &SecondRefused, bench);
        ScopedImport<FlushFn> flush("kernel32.dll", "FlushInstructionCache", &FlushRefused, bench);
        MEMORY_BASIC_INFORMATION page{};
        REQUIRE(VirtualQuery(HostPtr<void>(HP::startupWindow.base), &page, sizeof page) == sizeof page);
        for (const Case& c : kCases) {
            INFO(c.what);
            gProtections = 0;
            gRefuseClose = c.refuseClose;
            gRefuseFlush = c.refuseFlush;
            {
                DebugTexts texts;
                {
                    const PatchBatch batch(HP::startupWindow);
                    CHECK(batch.IsOpen());
                }
                CHECK(texts.texts() == c.expected);
            }
            CHECK(gProtections == 2);
            // A refused close left the window writable: its protection back
            // for the next case.
            if (c.refuseClose) {
                DWORD writable = 0;
                CHECK(gRealVirtualProtect(HostPtr<void>(HP::startupWindow.base), HP::startupWindow.size, page.Protect,
                                          &writable) != 0);
            }
        }
        gRefuseClose = false;
        gRefuseFlush = false;
    }
}
