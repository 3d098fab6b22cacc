// A keysound's batch dropped while the host's thread waits in its request for
// a worker's decode of that keysound: the request ends with the host thread's
// own decode of the file. The player's one thread cannot drop it then (expiry
// is held off while a request is under way), so a second thread stands in
// for the player's here: its request waits, while the test's own requests
// (pictures, in a folder of their own) end, let expiry go on and, with the
// plug-in's clock moved on, drop the batch. The two threads never check at
// once: each does while the other is held or waits. Its own scenario: should
// the request never end, nothing after it runs in this process.
#include <doctest/doctest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/boundary.h"
#include "bench/plugin_watch.h"
#include "media/ahead/decode_ahead.h"
#include "media/lookup/folder_snapshot.h"
#include "tests/media/decode_ahead_fixture.h"
#include "tests/media/picture_fixture.h"
#include "tests/media/sound_fakes.h"

BENCH_SCENARIO(decode_ahead_dropped);

namespace {

// Bounds no run should meet: they are not how the test passes.
constexpr DWORD kHeldMs = 60'000;
constexpr DWORD kRequestEndsMs = 20'000;

std::wstring Copy(std::size_t i) { return L"h" + std::to_wstring(i); }

// The host's request on a thread of its own, which the test can wait for.
struct WaitingRequest {
    SoundBench* bench;
    std::wstring name;
    SoundAnswer answer;
};

DWORD WINAPI RunRequest(void* parameter) {
    auto& request = *static_cast<WaitingRequest*>(parameter);
    request.answer = LoadSound(*request.bench, request.name);
    return 0;
}

}  // namespace

TEST_SUITE("decode_ahead_dropped") {
    TEST_CASE("a batch dropped while the host's thread waits for a decode in it: the host decodes the file itself") {
        const std::size_t workers = DecodeAhead::WorkersWanted();
        if (workers == 0) return;
        PluginClock clock;
        WorkerWatch watch;
        SoundBench sounds;
        const std::vector<std::uint8_t> copy = ReadFileBytes(SoundMedia("long.ogg"));
        const SoundAnswer expected = UnlistedAnswer(sounds, copy);
        REQUIRE(expected.kind == 1);
        // A copy for every worker to be held in, and one the waiting thread
        // decodes meanwhile, held there too.
        std::vector<ChartFile> files = {{L"t.ogg", ReadFileBytes(SoundMedia("mono22k.ogg"))}};
        for (std::size_t i = 0; i <= workers; ++i) files.push_back({Copy(i) + L".ogg", copy});
        const std::wstring folder = MakeChartFolder("dropped-batch", files);
        const std::wstring quiet = Widen(FreshFolder("dropped-quiet"));
        WriteFileBytes(Ansi(quiet + L"\\q.png"), {});
        SettleFolder(quiet);
        const int threads = ThreadCount();

        watch.HoldWorkerAllocations(BufferBytes(expected), kHeldMs);
        CHECK(LoadSound(sounds, folder + L"\\t.wav").kind == 1);
        REQUIRE(WaitFor([&] { return watch.Stalls() >= static_cast<int>(workers); }, 10'000));

        WaitingRequest request{&sounds, folder + L"\\" + Copy(0) + L".wav", {}};
        HANDLE thread = CreateThread(nullptr, 0, &RunRequest, &request, 0, nullptr);
        REQUIRE(thread != nullptr);
        // Its file's decode is held on a worker: the waiting thread decodes
        // the one queued copy meanwhile, and is held in it.
        REQUIRE(WaitFor([&] { return watch.Stalls() > static_cast<int>(workers); }, 10'000));
        CHECK(watch.OpenedByWorkers(Ansi(Copy(workers) + L".ogg")) == 1);
        {
            const BoundaryCallAside aside;
            PictureBench pictures;
            // A request that ends lets batches expire; the next one's
            // lookup, past the time a batch is kept unused, drops it.
            CHECK(LoadPicture(pictures, quiet + L"\\q.png").hostCalls == 1);
            clock.Advance(FolderSnapshots::kUnusedMs + 1);
            CHECK(LoadPicture(pictures, quiet + L"\\q.png").hostCalls == 1);
        }
        watch.ReleaseWorkers();

        const bool ended = WaitForSingleObject(thread, kRequestEndsMs) == WAIT_OBJECT_0;
        CHECK_MESSAGE(ended, "the host's thread still waits for a decode of a dropped batch");
        CloseHandle(thread);
        if (!ended) {
            // Its thread stays where it waits; the workers end all the same.
            CHECK(WaitFor([&] { return ThreadCount() <= threads + 1; }, 10'000));
            return;
        }
        CHECK(request.answer == expected);
        CHECK(WorkersEnded(threads));
    }
}
