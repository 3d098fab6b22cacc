// A picture with a Japanese name under the players' code page (932): the
// host's UTF-16 name goes through the runtime's ANSI conversion to fopen.
#include <doctest/doctest.h>

#include <windows.h>

#include <string>

#include "bench/bench.h"
#include "tests/media/picture_fixture.h"
#include "tests/support/text.h"

BENCH_SCENARIO(picture_japanese);

TEST_SUITE("picture_japanese") {
    TEST_CASE("a PNG with a Japanese name, named .bmp as charts often do, loads as a picture") {
        REQUIRE(GetACP() == 932);
        // ソ and 表 end in the byte 0x5C, a backslash, in code page 932.
        const std::wstring path = Wide(BenchFolder()) + L"\\\u30bd\u30fc\u30c9\u8868\u7d19.bmp";
        REQUIRE(CopyFileW(Wide(PictureMedia("rgb-123456.png")).c_str(), path.c_str(), FALSE));

        PictureBench bench;
        FopenWatch watch;
        const PictureBench::Load load = bench.LoadFile(path);
        CHECK(load.result == S_OK);
        CHECK(bench.calls.empty());
        const PictureBitmap bitmap = BitmapOf(load.picture);
        if (load.picture) load.picture->Release();
        REQUIRE(bitmap.memory.size() == 4);
        CHECK(bitmap.memory == std::vector<std::uint8_t>{0x56, 0x34, 0x12, 0xFF});
        // fopen got the name in code page 932.
        REQUIRE(watch.names().size() == 1);
        CHECK(Wide(watch.names()[0]) == path);
        CHECK(RuntimeFreeErrors() == 0);
    }
}
