/*
 * Loads 1296 pictures in turn from five fixed paths through one bench, releasing each picture
 * before the next load.
 */
#include <doctest/doctest.h>

#include <string>
#include <vector>

#include "tests/media/picture_fixture.h"
#include "tests/reliability/soak_loads.h"

void LoadChartPictures() {
    static const std::vector<std::string> kinds = {
        PictureMedia("rgba8.png"),      LibpngTestImage("pngsuite/ibasn3p08.png"), PictureMedia("cut-in-image.png"),
        PictureMedia("jpeg-named.png"), PictureMedia("missing-picture.png"),
    };
    PictureBench bench;
    std::size_t pictures = 0;
    for (std::size_t i = 0; i < kChartSlots; ++i) {
        const PictureBench::Load load = bench.LoadFile(kinds[i % kinds.size()]);
        if (load.picture != nullptr) {
            ++pictures;
            CHECK(load.picture->Release() == 0);
        }
    }
    // The first three kinds give a picture, the cut one included: 1296 is 259 * 5 + 1, hence 777 +
    // 1 = 778.
    CHECK(pictures == (kChartSlots / kinds.size()) * 3 + std::min<std::size_t>(kChartSlots % kinds.size(), 3));
}
