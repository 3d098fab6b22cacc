// The Enter wait of the custom specified play mode, entered at the host's
// patched call with the key states the test hands out one test at a time.
#include <doctest/doctest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench.h"

namespace HP = HostProfile;

// Where the bench's host stack stood before it pushed the arguments.
extern "C" std::uint32_t gBoundarySavedEsp;

namespace {

std::uint32_t* gPreludeArgument = nullptr;
std::uint32_t gPreludeValue = 0;

void __stdcall BenchPrelude(std::uint32_t* value) {
    gPreludeArgument = value;
    gPreludeValue = *value;
    LogEvent("prelude");
}

void __stdcall BenchTick(std::int32_t a, std::int32_t b, std::int32_t c) {
    LogEvent("tick " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
}

void __stdcall BenchWaitPass() { LogEvent("pass"); }

void Prepare() {
    InstallJump(HP::hostPlayWaitPrelude, reinterpret_cast<const void*>(&BenchPrelude));
    InstallJump(HP::hostPlayWaitTick, reinterpret_cast<const void*>(&BenchTick));
    SetRuntimeCell(HP::hostWaitPassCall, reinterpret_cast<const void*>(&BenchWaitPass));
}

struct WaitCase {
    const char* what;
    std::vector<SHORT> states;  // GetAsyncKeyState's answers, test by test
};

}  // namespace

BENCH_SCENARIO(tweaks_play_wait, .ini = "[Tervanix]\r\nCustomSpecifiedBMSPlay=1\r\n", .prepare = &Prepare);

TEST_SUITE("tweaks_play_wait") {
    TEST_CASE("the wait runs one pass per test until Enter is down at the moment of a test") {
        const WaitCase cases[] = {
            {"Enter already down: only the prelude", {SHORT(0x8000)}},
            {"down at the second test", {0, SHORT(0x8001)}},
            {"down at the fifth test", {0, 0, 0, 0, SHORT(0x8000)}},
            {"pressed and released between tests is not seen", {1, 1, 0, SHORT(0x8001)}},
            {"every bit but the top one is not seen", {0x7FFF, SHORT(0xFFFF)}},
        };
        for (const WaitCase& c : cases) {
            CAPTURE(c.what);
            std::size_t tests = 0;
            std::vector<int> keys;
            SetKeyStateHook([&](int key) -> SHORT {
                keys.push_back(key);
                LogEvent("key test");
                // A test past the table would wait for ever: it ends the case down.
                return tests < c.states.size() ? c.states[tests++] : SHORT(0x8000);
            });
            ClearEvents();
            gPreludeArgument = nullptr;
            const std::uint32_t value = 0x5EED0000u + static_cast<std::uint32_t>(c.states.size());
            const BoundaryResult r = CallHost({.target = HP::hostPlayWaitCall, .jump = true, .args = {value}});
            SetKeyStateHook(nullptr);

            // The prelude gets the address of the hook's own argument, on the host's stack.
            CHECK(Address(gPreludeArgument) == gBoundarySavedEsp - 4);
            CHECK(gPreludeValue == value);

            std::vector<std::string> expected = {"prelude"};
            for (std::size_t pass = 1; pass < c.states.size(); ++pass) {
                expected.insert(expected.end(), {"key test", "tick 0 -1 0", "pass"});
            }
            expected.push_back("key test");
            CHECK(Events() == expected);
            CHECK(tests == c.states.size());
            CHECK(keys == std::vector<int>(c.states.size(), VK_RETURN));
            // EAX holds the last state read.
            CHECK(r.ax() == static_cast<std::uint16_t>(c.states.back()));
        }
    }
}
