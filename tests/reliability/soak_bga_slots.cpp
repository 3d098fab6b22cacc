/*
 * Sends 1296 .bmp names through the host's BGA loader in one round and checks how many ended in a
 * picture load and how many in a placeholder. The folder and its names are made on the first call
 * and kept for later rounds, while the DirectDraw scope is new in each call, so its count covers
 * one round.
 */
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "bench/bench.h"
#include "tests/media/bga_fixture.h"
#include "tests/media/decode_ahead_fixture.h"
#include "tests/reliability/soak_loads.h"

namespace HP = HostProfile;

namespace {

std::wstring SlotName(std::size_t i, const wchar_t* extension) { return L"b" + std::to_wstring(i) + extension; }

// Two of three slots have their picture under another picture extension.
struct BgaSlots {
    ChartFolder folder = ChartFolder({});
    std::vector<std::wstring> names;  // as the chart names them, .bmp
    BgaSlots() {
        for (std::size_t i = 0; i < kChartSlots; ++i) {
            // Slot 3 gets b3.png, slot 4 b4.jpg and slot 5 no file at all.
            if (i % 3 != 2) {
                const std::wstring file = folder.Path(SlotName(i, i % 3 == 0 ? L".png" : L".jpg").c_str());
                const HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
                REQUIRE(h != INVALID_HANDLE_VALUE);
                CloseHandle(h);
            }
            names.push_back(folder.Path(SlotName(i, L".bmp").c_str()));
        }
        // Listed from the first round's first lookup on, whatever the rounds take.
        SettleFolder(folder.Folder());
    }
};

}  // namespace

void LoadChartBgaSlots() {
    static const BgaSlots slots;
    DDrawScope ddraw;
    std::size_t loaded = 0;
    for (const std::wstring& name : slots.names) {
        void* hostText = MakeHostString(name.c_str());
        void* pathVariable = hostText;
        void* surface = nullptr;
        std::array<std::uint8_t, 232> desc = DirtyDesc();
        // Cleared for each slot, or the sum below would count earlier slots' calls again.
        Loader().calls.clear();
        const BoundaryResult r = CallHost(
            {.target = HP::hostBgaLoader, .args = {Address(&pathVariable), Address(&surface), Address(desc.data())}});
        CHECK(r.ax() == 0xFFFF);
        loaded += Loader().calls.size();
        FreeHostString(hostText);
    }
    // 1296 divides by 3: 864 slots load a picture, 432 get the placeholder's surface.
    CHECK(loaded == kChartSlots / 3 * 2);
    CHECK(ddraw.ddraw().descs.size() == kChartSlots / 3);
    CHECK(LiveRuntimeStrings() == 0);
}
