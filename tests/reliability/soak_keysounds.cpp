#include <doctest/doctest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/ahead/decode_ahead.h"
#include "tests/media/decode_ahead_fixture.h"
#include "tests/media/sound_fakes.h"
#include "tests/reliability/soak_loads.h"

namespace {

struct Keysounds {
    std::wstring folder;
    std::vector<std::wstring> names;  // as the chart names them, .wav
    Keysounds() {
        const std::string made = FreshFolder("soak-keysounds");
        const std::vector<std::uint8_t> good = ReadFileBytes(SoundMedia("mono22k.ogg"));
        std::vector<std::uint8_t> cut = good;
        cut.resize(good.size() * 2 / 3);
        const std::vector<std::uint8_t> wav = ReadFileBytes(SoundMedia("mono22k.wav"));
        for (std::size_t i = 0; i < kChartSlots; ++i) {
            const std::string base = made + "\\k" + std::to_string(i);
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
        folder = Widen(made);
    }
};

}  // namespace

void LoadChartKeysounds() {
    static const Keysounds keysounds;
    // Settled anew: a listing of its own for the round, whose first
    // keysound starts decode-ahead (a listing whose keysounds have all been
    // asked for starts none again).
    SettleFolder(keysounds.folder);
    const int threads = ThreadCount();
    const WorkerWatch watch;
    {
        SoundBench bench;
        for (const std::wstring& name : keysounds.names) {
            SoundBufferDesc desc{};
            void* result = bench.Load(name, desc);
            if (FakeSoundBuffer* buffer = bench.directSound.BufferOf(result)) --buffer->references;
        }
        CHECK(bench.directSound.LiveBuffers() == 0);
        CHECK(bench.directSound.buffers.size() >= kChartSlots / 4);  // the good ones at least
    }
    // Every keysound of the folder was asked for: the workers end before
    // the round's counters are read.
    if (DecodeAhead::WorkersWanted() > 0) CHECK(watch.OpensByWorkers() > 0);
    CHECK(WorkersEnded(threads));
}
