// The code cave the host returns through after a sound load: the loaded flag
// of the object in ESI, and nothing else of the host's state.
#include <doctest/doctest.h>

#include <cstring>
#include <vector>

#include "bench/bench.h"
#include "bench/x86.h"

namespace HP = HostProfile;

BENCH_SCENARIO(sound_cave);

TEST_SUITE("sound_cave") {
    TEST_CASE("the host's pushed continuation now leads into the plug-in") {
        CHECK(ReadByte(HP::hostSoundCavePush) == X86::kPush);
        CHECK(InPluginCode(ReadDword(HP::hostSoundCavePush + 1)));
    }

    TEST_CASE("the cave sets the flag at 0x6c of ESI's object to True and goes on at the host's return") {
        // Carry, parity, adjust, zero, sign, direction and overflow all set.
        const std::uint32_t statusFlags = 0x0CD5;
        const std::uint32_t flagSets[] = {0x202 | statusFlags, 0x202};
        for (std::uint32_t eflags : flagSets) {
            CAPTURE(eflags);
            std::vector<std::uint8_t> object(0x100, 0x11);
            const BoundaryResult r = CallHost(
                {.target = HP::hostSoundCavePush, .jump = true, .esi = Address(object.data()), .eflags = eflags});
            // Back through the continuation the bench lays at 0x4decd6.
            CHECK(object[0x6c] == 0xFF);
            CHECK(object[0x6d] == 0xFF);
            object[0x6c] = object[0x6d] = 0x11;
            CHECK(object == std::vector<std::uint8_t>(0x100, 0x11));
            CHECK((r.eflags & statusFlags) == (eflags & statusFlags));
            CHECK(r.eax == 0xEAEAEAEA);
            CHECK(r.edx == 0xEDEDEDED);
        }
    }
}
