// A Japanese chart under the players' code page (932): the host's UTF-16 name
// goes through the runtime's ANSI conversion to the file system and back.
#include <doctest/doctest.h>

#include <windows.h>

#include <string>

#include "bench/bench.h"
#include "tests/media/sound_fakes.h"

BENCH_SCENARIO(sound_japanese);

TEST_SUITE("sound_japanese") {
    TEST_CASE("a keysound with a Japanese name that exists only as .ogg is found and decoded") {
        REQUIRE(GetACP() == 932);
        const std::wstring folder = Widen(FreshFolder("chart"));
        // ソ and 表 end in the byte 0x5C, a backslash, in code page 932.
        const std::wstring stem = folder + L"\\\u30bd\u30fc\u30c9\u8868\u9762_\u52b9\u679c\u97f3";
        REQUIRE(CopyFileW(Widen(SoundMedia("stereo44k.ogg")).c_str(), (stem + L".ogg").c_str(), TRUE));

        SoundBench bench;
        SoundBufferDesc desc{};
        void* result = bench.Load(stem + L".wav", desc);
        FakeSoundBuffer* buffer = bench.directSound.BufferOf(result);
        REQUIRE(buffer != nullptr);
        CHECK(bench.hostLoads.empty());
        CHECK(desc.channels == 2);
        CHECK(desc.samplesPerSec == 44100);
        CHECK(PcmDifference(buffer->written, ReadFileBytes(SoundMedia("stereo44k.raw"))) == "");
        // The candidates were asked for in code page 932.
        REQUIRE(bench.queried.size() == 3);
        const std::string& found = bench.queried.back();
        const std::wstring back = Widen(found, 932);
        CHECK(back == stem + L".ogg");
        buffer->references = 0;
    }
}
