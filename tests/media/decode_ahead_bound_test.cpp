// A folder whose keysounds' PCM is more than decode-ahead may hold: copies of
// a three-minute stream, 30 MB of PCM each. The workers fill the pool up to
// its bound and wait there; the host's requests make room; every request
// gets the PCM the host's own decode gives.
#include <doctest/doctest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/plugin_watch.h"
#include "media/ahead/decode_ahead.h"
#include "media/ahead/decode_ahead_pool.h"
#include "tests/media/decode_ahead_fixture.h"
#include "tests/media/sound_fakes.h"

BENCH_SCENARIO(decode_ahead_bound);

namespace {

// The decoders' own memory beside the PCM, for every worker.
constexpr std::size_t kSlack = 8u << 20;
// What the address space left free may move by between the test's reading
// and the pool's.
constexpr std::size_t kDrift = 4u << 20;

std::wstring CopyName(int i) { return L"k" + std::to_wstring(100 + i).substr(1); }

// The PCM the bench's DirectSound kept of every buffer, let go.
void ForgetWritten(SoundBench& bench) {
    for (const auto& buffer : bench.directSound.buffers) std::vector<std::uint8_t>().swap(buffer->written);
}

// The host's own answer for a keysound of `stream`, its PCM let go.
SoundAnswer Reference(SoundBench& bench, const std::vector<std::uint8_t>& stream) {
    const SoundAnswer reference = UnlistedAnswer(bench, stream);
    ForgetWritten(bench);
    REQUIRE(reference.kind == 1);
    return reference;
}

// The pool's bound as a batch made now finds it. Under Wine, whose own
// reservations leave little of the address space free, the quarter of it is
// the smaller one.
std::size_t PoolBound() { return std::min(DecodeAhead::kMaxPendingBytes, DecodeAhead::FreeAddressSpace() / 4); }

// A chart folder of `copies` keysounds of `stream` behind a small first one.
std::wstring BoundFolder(const char* name, const std::vector<std::uint8_t>& stream, int copies) {
    std::vector<ChartFile> files = {{L"t.ogg", ReadFileBytes(SoundMedia("mono22k.ogg"))}};
    for (int i = 1; i <= copies; ++i) files.push_back({CopyName(i) + L".ogg", stream});
    return MakeChartFolder(name, files);
}

}  // namespace

TEST_SUITE("decode_ahead_bound") {
    TEST_CASE("decoded PCM stays within the bound: the workers wait for the host's requests, which all get theirs") {
        const std::vector<std::uint8_t> stream = ReadFileBytes(SoundMedia("bound.ogg"));
        PluginHeap heap;
        const WorkerWatch watch;
        const int threads = ThreadCount();
        SoundBench bench;
        const SoundAnswer reference = Reference(bench, stream);
        const std::size_t pcm = BufferBytes(reference);
        const std::size_t bound = PoolBound();
        MESSAGE("bound " << bound << " bytes, " << pcm << " bytes of PCM a keysound");
        REQUIRE(bound >= pcm);
        // Two more than fit at least, for every worker to wait.
        const int copies = static_cast<int>(bound / pcm) + 3;

        const std::wstring folder = BoundFolder("bound", stream, copies);
        const auto decoded = [&] {
            std::size_t n = 0;
            for (int i = 1; i <= copies; ++i)
                n += static_cast<std::size_t>(watch.ClosedByWorkers(Ansi(CopyName(i) + L".ogg")));
            return n;
        };
        // A chart's load goes on meanwhile: the first keysound, asked for
        // again now and then, keeps the folder in use.
        const auto keepAsking = [&](DWORD ms) {
            for (const DWORD start = GetTickCount(); GetTickCount() - start < ms;) {
                Sleep(200);
                CHECK(LoadSound(bench, folder + L"\\t.wav").kind == 1);
            }
        };

        heap.ResetPeak();
        const std::size_t base = heap.LiveBytes();
        CHECK(LoadSound(bench, folder + L"\\t.wav").kind == 1);
        const std::size_t surely = (bound - kDrift) / pcm;
        for (const DWORD start = GetTickCount(); decoded() < surely && GetTickCount() - start < 30'000;) {
            keepAsking(200);
        }
        // Then until no more come.
        for (std::size_t last = SIZE_MAX; decoded() != last;) {
            last = decoded();
            keepAsking(1500);
        }
        // As many as the bound holds: the workers that opened the others
        // wait, whichever of them came first.
        const std::size_t held = decoded();
        CHECK(held * pcm <= bound + kDrift);
        CHECK((held + 1) * pcm > bound - kDrift);
        std::vector<bool> ready;
        for (int i = 1; i <= copies; ++i) ready.push_back(watch.ClosedByWorkers(Ansi(CopyName(i) + L".ogg")) == 1);
        CHECK(heap.PeakBytes() - base <= bound + kSlack);

        for (int i = 1; i <= copies; ++i) {
            CAPTURE(i);
            const std::wstring name = CopyName(i);
            const SoundAnswer answer = LoadSound(bench, folder + L"\\" + name + L".wav");
            ForgetWritten(bench);
            CHECK(answer.kind == reference.kind);
            CHECK(answer.desc == reference.desc);
            CHECK(answer.pcm == reference.pcm);
            if (ready[static_cast<std::size_t>(i - 1)]) CHECK(watch.OpenedByHost(Ansi(name + L".ogg")) == 0);
        }
        // While the host writes what it took, the workers may fill its room.
        CHECK(heap.PeakBytes() - base <= bound + pcm + kSlack);
        CHECK(WorkersEnded(threads));
    }

    TEST_CASE("a lone worker waiting for room ends once its batch expires unasked for") {
        // Two cores: one worker, which alone sees its batch expire.
        const FirstCores two(2);
        if (DecodeAhead::WorkersWanted() != 1) return;
        const std::vector<std::uint8_t> stream = ReadFileBytes(SoundMedia("bound.ogg"));
        const WorkerWatch watch;
        const int threads = ThreadCount();
        SoundBench bench;
        const std::size_t pcm = BufferBytes(Reference(bench, stream));
        const std::size_t bound = PoolBound();
        REQUIRE(bound >= pcm);
        const std::wstring folder = BoundFolder("bound-unasked", stream, static_cast<int>(bound / pcm) + 3);

        // The first keysound, asked for again, keeps the folder in use until
        // the worker has opened more than the bound holds (within the drift:
        // a run that stops a file early ends as it ends without the wait): it
        // waits for room then. Bounds no run should meet, not how the test passes.
        const auto waiting = [&] { return static_cast<std::size_t>(watch.OpensByWorkers()) * pcm > bound - kDrift; };
        for (const DWORD start = GetTickCount(); !waiting() && GetTickCount() - start < 60'000;) {
            CHECK(LoadSound(bench, folder + L"\\t.wav").kind == 1);
            Sleep(200);
        }
        REQUIRE(waiting());
        // Then the chart asks for nothing more: the batch expires while the
        // worker waits, and it ends.
        CHECK(WaitFor([&] { return ThreadCount() <= threads; }, 60'000));
    }
}
