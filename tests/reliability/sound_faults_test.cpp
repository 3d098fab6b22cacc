// Each step of a keysound's load that can fail fails in turn: the host's own
// loader takes over with the hook's own arguments, every buffer reference the
// plug-in took is released, and no block, handle or open file stays behind.
#include <doctest/doctest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <string>

#include "bench/bench.h"
#include "tests/media/sound_fakes.h"
#include "bench/plugin_watch.h"
#include "media/decode_arena.h"

BENCH_SCENARIO(fault_injection);

namespace {

constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000E);  // DSERR_OUTOFMEMORY
constexpr HRESULT kBufferLost = static_cast<HRESULT>(0x88780096);   // DSERR_BUFFERLOST

struct Keysound {
    std::string folder;
    std::wstring named;  // the chart's .wav name; only the .ogg exists
    std::string found;
};

Keysound MakeKeysound(const char* name) {
    Keysound k{FreshFolder(name), {}, {}};
    k.found = k.folder + "\\x.ogg";
    WriteFileBytes(k.found, ReadFileBytes(SoundMedia("mono22k.ogg")));
    k.named = Widen(k.folder + "\\x.wav");
    return k;
}

// What one load left: the result, and what outlived it.
struct Outcome {
    std::uintptr_t result;
    std::size_t hostLoads;
    int liveBuffers;
    long blocksLeft;
    long handlesLeft;
    bool fileClosed;
};

Outcome LoadOnce(const Keysound& k, PluginHeap& heap, const std::function<void(SoundBench&)>& setUp) {
    SoundBench bench;
    if (setUp) setUp(bench);
    SoundBufferDesc desc;
    std::memset(&desc, 0x5A, sizeof desc);
    const std::size_t blocksBefore = heap.LiveBlocks();
    const ProcessCounters before = ReadProcessCounters();
    void* result = bench.Load(k.named, desc);
    const ProcessCounters after = ReadProcessCounters();
    Outcome o{reinterpret_cast<std::uintptr_t>(result),
              bench.hostLoads.size(),
              bench.directSound.LiveBuffers(),
              static_cast<long>(heap.LiveBlocks()) - static_cast<long>(blocksBefore),
              static_cast<long>(after.handles) - static_cast<long>(before.handles),
              FileClosed(k.found)};
    if (FakeSoundBuffer* handed = bench.directSound.BufferOf(result)) {
        // The host's one reference, which it releases in its own time.
        CHECK(handed->references == 1);
        --handed->references;
    }
    return o;
}

}  // namespace

TEST_SUITE("fault_injection") {
    TEST_CASE("every failing step of a keysound's decode ends in the host's loader, leaving nothing behind") {
        PluginHeap heap;
        const Keysound k = MakeKeysound("sound-steps");
        // A first load settles the libraries and tells the size of the PCM block.
        std::uint32_t pcmBytes = 0;
        {
            const Outcome o = LoadOnce(k, heap, [&](SoundBench&) {});
            REQUIRE(o.hostLoads == 0);
            CHECK(o.blocksLeft == 0);
        }
        {
            SoundBench bench;
            SoundBufferDesc desc{};
            void* result = bench.Load(k.named, desc);
            REQUIRE(bench.directSound.BufferOf(result) != nullptr);
            pcmBytes = desc.bufferBytes;
            --bench.directSound.BufferOf(result)->references;
        }
        REQUIRE(pcmBytes == 11025 * 2);

        struct Step {
            const char* what;
            std::function<void(SoundBench&)> setUp;
        };
        const Step steps[] = {
            {"the PCM block cannot be allocated", [&](SoundBench&) { heap.FailSize(pcmBytes); }},
            {"the decode's arena cannot be had", [&](SoundBench&) { heap.FailSize(DecodeArena::ChunkAllocation()); }},
            {"CreateSoundBuffer fails", [](SoundBench& b) { b.directSound.createResult = kOutOfMemory; }},
            {"CreateSoundBuffer fails and still hands out a buffer",
             [](SoundBench& b) {
                 b.directSound.createResult = kOutOfMemory;
                 b.directSound.bufferOnFailure = true;
             }},
            {"WriteBuffer fails", [](SoundBench& b) { b.directSound.writeResult = kBufferLost; }},
        };
        for (const Step& step : steps) {
            CAPTURE(std::string(step.what));
            // The first run of a failure path may settle the C++ runtime (its
            // unwinder sorts its tables at the first exception): the second
            // must leave nothing.
            for (int run = 0; run < 2; ++run) {
                CAPTURE(run);
                const Outcome o = LoadOnce(k, heap, step.setUp);
                CHECK(o.result == kHostLoaderResult);
                CHECK(o.hostLoads == 1);
                CHECK(o.liveBuffers == 0);
                CHECK(o.fileClosed);
                if (run == 1) {
                    CHECK(o.blocksLeft == 0);
                    CHECK(o.handlesLeft == 0);
                }
                heap.ClearFailure();
            }
        }
    }

    TEST_CASE("any one allocation of a keysound's load failing ends in a buffer, the host's loader or no result") {
        // Those of libvorbis and libogg while the file is open too: the
        // patched libraries fail the open or the packet instead of crashing.
        PluginHeap heap;
        const Keysound k = MakeKeysound("sound-allocations");
        LoadOnce(k, heap, {});
        // The first exception of the process settles the C++ runtime, which
        // keeps what it allocates: not a load's to give back.
        heap.FailOrdinal(1);
        LoadOnce(k, heap, {});
        heap.ClearFailure();
        int failures = 0;
        for (std::size_t ordinal = 1;; ++ordinal) {
            CAPTURE(ordinal);
            heap.FailOrdinal(ordinal);
            const Outcome o = LoadOnce(k, heap, {});
            if (!heap.Failed()) break;  // past the load's last allocation
            ++failures;
            const bool handed = o.hostLoads == 0 && o.result != 0;
            CHECK((o.result == kHostLoaderResult) == (o.hostLoads == 1));
            CHECK(o.liveBuffers == (handed ? 1 : 0));  // the host's own
            CHECK(o.blocksLeft == 0);
            CHECK(o.handlesLeft == 0);
            CHECK(o.fileClosed);
        }
        heap.ClearFailure();
        CHECK(failures >= 2);
    }
}
