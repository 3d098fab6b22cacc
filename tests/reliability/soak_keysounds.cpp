#include <doctest/doctest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/media/sound_fakes.h"
#include "tests/reliability/soak_loads.h"

namespace {

struct Keysounds {
    std::vector<std::wstring> names;  // as the chart names them, .wav
    Keysounds() {
        const std::string folder = FreshFolder("soak-keysounds");
        const std::vector<std::uint8_t> good = ReadFileBytes(SoundMedia("mono22k.ogg"));
        std::vector<std::uint8_t> cut = good;
        cut.resize(good.size() * 2 / 3);
        const std::vector<std::uint8_t> wav = ReadFileBytes(SoundMedia("mono22k.wav"));
        for (std::size_t i = 0; i < kChartSlots; ++i) {
            const std::string base = folder + "\\k" + std::to_string(i);
            switch (i % 4) {
            case 0:
                WriteFileBytes(base + ".ogg", good);
                break;
            case 1:
                WriteFileBytes(base + ".ogg", cut);
                break;
            case 2:
                WriteFileBytes(base + ".wav", wav);
                break;  // the host's own loader
            default:
                break;  // missing
            }
            names.push_back(Widen(base + ".wav"));
        }
    }
};

}  // namespace

void LoadChartKeysounds() {
    static const Keysounds keysounds;
    SoundBench bench;
    for (const std::wstring& name : keysounds.names) {
        SoundBufferDesc desc{};
        void* result = bench.Load(name, desc);
        if (FakeSoundBuffer* buffer = bench.directSound.BufferOf(result)) --buffer->references;
    }
    CHECK(bench.directSound.LiveBuffers() == 0);
    CHECK(bench.directSound.buffers.size() >= kChartSlots / 4);  // the good ones at least
}
