// Pictures decoded ahead, case by case: a file rewritten after its decode,
// one core, the bound held over large pictures, and the host's thread
// decoding the batch's queued files while it waits for a worker, pictures
// and keysounds alike. The plug-in's clock stands still in each, so a batch
// expires only when the test moves it on.
#include <doctest/doctest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/plugin_watch.h"
#include "media/ahead/decode_ahead.h"
#include "media/ahead/decode_ahead_pool.h"
#include "media/lookup/folder_snapshot.h"
#include "tests/media/decode_ahead_fixture.h"
#include "tests/media/picture_fixture.h"
#include "tests/media/sound_fakes.h"

BENCH_SCENARIO(picture_ahead);

namespace {

std::vector<std::uint8_t> Media(const char* name) { return ReadFileBytes(PictureMedia(name)); }

HBITMAP WINAPI RefusedDibSection(HDC, const BITMAPINFO*, UINT, void** bits, HANDLE, DWORD) {
    if (bits != nullptr) *bits = nullptr;
    return nullptr;
}

// The answer of the host's thread alone for a file of these bytes.
PictureAnswer UnlistedPicture(PictureBench& bench, const std::vector<std::uint8_t>& bytes) {
    return LoadPicture(bench, Widen(UnlistedFile("x.png", bytes)));
}

std::wstring Numbered(const wchar_t* stem, int i) { return stem + std::to_wstring(100 + i).substr(1); }

}  // namespace

TEST_SUITE("picture_ahead") {
    TEST_CASE("a picture rewritten between its decode ahead and its request is decoded again: the new file answers") {
        const PluginClock clock;
        const std::vector<Rewrite> rewrites = {
            {"another picture", L"w_other", Media("noise.png"), Media("rgba8.png"), false},
            {"another picture, the old write time", L"w_size", Media("noise.png"), Media("rgba8.png"), true},
            {"the same bytes, a later write time", L"w_again", Media("rgba8.png"), Media("rgba8.png"), false},
        };
        const WorkerWatch watch;
        const int threads = ThreadCount();
        PictureBench bench;
        std::vector<ChartFile> files = {{L"t.png", Media("rgb-123456.png")}, {L"u.png", Media("palette-trns.png")}};
        std::vector<PictureAnswer> expected;
        for (const Rewrite& r : rewrites) {
            files.push_back({r.name + L".png", r.before});
            expected.push_back(UnlistedPicture(bench, r.after));
        }
        const PictureAnswer untouched = UnlistedPicture(bench, Media("palette-trns.png"));
        const std::wstring folder = MakeChartFolder("rewritten-pictures", files);

        CHECK(LoadPicture(bench, folder + L"\\t.png").result == S_OK);
        if (DecodeAhead::WorkersWanted() == 0) return;
        REQUIRE(WorkersClosedAllBut(watch, files, L"t.png"));
        RewriteInPlace(folder, rewrites, L".png");

        for (std::size_t i = 0; i < rewrites.size(); ++i) {
            CAPTURE(std::string(rewrites[i].what));
            CHECK(LoadPicture(bench, folder + L"\\" + rewrites[i].name + L".png") == expected[i]);
            CHECK(watch.OpenedByHost(Ansi(rewrites[i].name + L".png")) == 1);
        }
        // The batch itself stood: what was not rewritten comes from it.
        CHECK(LoadPicture(bench, folder + L"\\u.png") == untouched);
        CHECK(watch.OpenedByHost("u.png") == 0);
        CHECK(WorkersEnded(threads));
    }

    TEST_CASE("on one core no worker starts and the host decodes every picture itself") {
        const PluginClock clock;
        const WorkerWatch watch;
        PictureBench bench;
        const std::vector<ChartFile> files = {{L"a.png", Media("rgba8.png")},
                                              {L"b.png", Media("noise.png")},
                                              {L"c.png", Media("palette-trns.png")},
                                              {L"d.bmp", Media("png-named.bmp")}};
        std::vector<PictureAnswer> expected;
        for (const ChartFile& f : files) expected.push_back(UnlistedPicture(bench, f.bytes));
        const OneCore oneCore;
        const int threads = ThreadCount();
        const std::wstring folder = MakeChartFolder("one-core-pictures", files);
        for (std::size_t i = 0; i < files.size(); ++i) {
            CAPTURE(i);
            CHECK(LoadPicture(bench, folder + L"\\" + files[i].name) == expected[i]);
            CHECK(ThreadCount() <= threads);
        }
        CHECK(ThreadCount() <= threads);
        CHECK(watch.OpensByWorkers() == 0);
    }

    TEST_CASE("a PNG the hook hands to the host's method, too large or refused by GDI, starts no batch") {
        if (DecodeAhead::WorkersWanted() == 0) return;
        const PluginClock clock;
        const WorkerWatch watch;
        PictureBench bench;
        const std::wstring folder = MakeChartFolder("pictures-not-decoded", {{L"a.png", Media("huge.png")},
                                                                             {L"b.png", Media("rgba8.png")},
                                                                             {L"c.png", Media("palette-trns.png")},
                                                                             {L"d.png", Media("rgb-123456.png")}});
        const int threads = ThreadCount();
        CHECK(LoadPicture(bench, folder + L"\\a.png").result == kHostPictureResult);
        CHECK(ThreadCount() == threads);
        {
            const ScopedImport refused("gdi32.dll", "CreateDIBSection",
                                       reinterpret_cast<const void*>(&RefusedDibSection));
            CHECK(LoadPicture(bench, folder + L"\\b.png").result == kHostPictureResult);
        }
        CHECK(ThreadCount() == threads);
        CHECK(watch.OpensByWorkers() == 0);
        // The first picture the hook makes starts it.
        CHECK(LoadPicture(bench, folder + L"\\c.png").result == S_OK);
        CHECK(ThreadCount() > threads);
        // Every other file asked for: the batch is over and its workers end.
        CHECK(LoadPicture(bench, folder + L"\\a.png").result == kHostPictureResult);
        CHECK(LoadPicture(bench, folder + L"\\b.png").result == S_OK);
        CHECK(LoadPicture(bench, folder + L"\\d.png").result == S_OK);
        CHECK(WorkersEnded(threads));
    }

    TEST_CASE("rows decoded ahead stay within the bound over a folder of large pictures, and all answer") {
        const PluginClock clock;
        const std::vector<std::uint8_t> large = Media("gradient-large.png");
        PluginHeap heap;
        const WorkerWatch watch;
        const int threads = ThreadCount();
        PictureBench bench;
        const PictureAnswer reference = UnlistedPicture(bench, large);
        REQUIRE(reference.result == S_OK);
        const std::size_t rows = reference.bitmap.memory.size();
        const std::size_t bound = std::min(DecodeAhead::kMaxPendingBytes, DecodeAhead::FreeAddressSpace() / 4);
        MESSAGE("bound " << bound << " bytes, " << rows << " bytes of rows a picture");
        REQUIRE(bound >= rows);
        // Two more than fit at least, for every worker to wait.
        const int copies = static_cast<int>(bound / rows) + 3;
        std::vector<ChartFile> files = {{L"t.png", Media("rgb-123456.png")}};
        for (int i = 1; i <= copies; ++i) files.push_back({Numbered(L"g", i) + L".png", large});
        const std::wstring folder = MakeChartFolder("bound-pictures", files);
        const auto decoded = [&] {
            std::size_t n = 0;
            for (int i = 1; i <= copies; ++i) n += watch.ClosedByWorkers(Ansi(Numbered(L"g", i) + L".png")) ? 1 : 0;
            return n;
        };
        // The decoders' own memory beside the rows, for every worker, and
        // what the address space left free may move by.
        const std::size_t slack = 16u << 20;
        const std::size_t drift = 4u << 20;

        heap.ResetPeak();
        const std::size_t base = heap.LiveBytes();
        CHECK(LoadPicture(bench, folder + L"\\t.png").result == S_OK);
        if (DecodeAhead::WorkersWanted() > 0) {
            // As many as the bound holds come; the clock stands still, so the
            // batch waits for the host however long that takes.
            CHECK(WaitFor([&] { return decoded() >= (bound - drift) / rows; }, 60'000));
            CHECK(decoded() * rows <= bound + drift);
        }
        CHECK(heap.PeakBytes() - base <= bound + slack);
        for (int i = 1; i <= copies; ++i) {
            CAPTURE(i);
            CHECK(LoadPicture(bench, folder + L"\\" + Numbered(L"g", i) + L".png") == reference);
        }
        // While the host copies what it took, the workers may fill its room.
        CHECK(heap.PeakBytes() - base <= bound + rows + slack);
        // Every picture was asked for: the batch and its rows are gone.
        CHECK(WorkersEnded(threads));
        CHECK(heap.LiveBytes() < base + (1u << 20));
    }

    TEST_CASE("rows nobody asks for go when the folder goes unused, and the workers end") {
        PluginHeap heap;
        PluginClock clock;
        const WorkerWatch watch;
        const int threads = ThreadCount();
        PictureBench bench;
        std::vector<ChartFile> files = {{L"t.png", Media("rgb-123456.png")}};
        for (int i = 1; i <= 5; ++i) files.push_back({Numbered(L"n", i) + L".png", Media("noise.png")});
        const std::wstring folder = MakeChartFolder("unasked-pictures", files);
        const std::size_t before = heap.LiveBytes();
        CHECK(LoadPicture(bench, folder + L"\\t.png").result == S_OK);
        if (DecodeAhead::WorkersWanted() == 0) return;
        CHECK(WaitFor([&] { return watch.ClosedByWorkers(Ansi(Numbered(L"n", 5) + L".png")) == 1; }, 5000));
        CHECK(WaitFor([&] { return heap.LiveBytes() >= before + 5 * 256 * 256 * 4; }, 5000));
        clock.Advance(FolderSnapshots::kUnusedMs + 1);
        CHECK(WorkersEnded(threads));
        CHECK(heap.LiveBytes() < before + 64 * 1024);
    }

    TEST_CASE(
        "while it waits for a worker's decode the host's thread decodes the next queued file, answers unchanged") {
        if (DecodeAhead::WorkersWanted() == 0) return;
        const PluginClock clock;
        const int workers = static_cast<int>(DecodeAhead::WorkersWanted());
        // A copy for every worker to be held in, two for the host's thread.
        const int count = workers + 2;
        struct Kind {
            const char* what;
            const char* folder;
            const wchar_t* extension;
            std::vector<std::uint8_t> first;  // the file that starts the batch
            std::vector<std::uint8_t> copy;   // each of the others
            std::size_t decodedBytes;         // a worker's allocation of a decoded copy
            std::vector<std::uint8_t> expected;
            std::function<std::vector<std::uint8_t>(const std::wstring&)> load;  // by base name
        };
        PictureBench pictures;
        SoundBench sounds;
        // An answer as bytes: what the host got, and the result.
        const auto pictureBytes = [](const PictureAnswer& a) {
            std::vector<std::uint8_t> out = a.bitmap.memory;
            out.push_back(a.result == S_OK ? 1 : 0);
            return out;
        };
        const auto soundBytes = [](const SoundAnswer& a) {
            std::vector<std::uint8_t> out = a.pcm;
            out.insert(out.end(), a.desc.begin(), a.desc.end());
            return out;
        };
        const std::vector<std::uint8_t> noise = Media("noise.png");
        const std::vector<std::uint8_t> ogg = ReadFileBytes(SoundMedia("long.ogg"));
        const SoundAnswer soundReference = UnlistedAnswer(sounds, ogg);
        REQUIRE(soundReference.kind == 1);
        const Kind kinds[] = {
            {"pictures", "helped-pictures", L".png", Media("rgb-123456.png"), noise, 256 * 256 * 4,
             pictureBytes(UnlistedPicture(pictures, noise)),
             [&](const std::wstring& base) { return pictureBytes(LoadPicture(pictures, base + L".png")); }},
            {"keysounds", "helped-sounds", L".ogg", ReadFileBytes(SoundMedia("mono22k.ogg")), ogg,
             BufferBytes(soundReference), soundBytes(soundReference),
             [&](const std::wstring& base) { return soundBytes(LoadSound(sounds, base + L".wav")); }},
        };
        for (const Kind& kind : kinds) {
            CAPTURE(std::string(kind.what));
            const std::vector<std::uint8_t>& expected = kind.expected;
            std::vector<ChartFile> files = {{std::wstring(L"t") + kind.extension, kind.first}};
            for (int i = 0; i < count; ++i) files.push_back({Numbered(L"h", i) + kind.extension, kind.copy});
            const std::wstring folder = MakeChartFolder(kind.folder, files);
            WorkerWatch watch;
            const int threads = ThreadCount();
            // The workers take the first files in the listing's order and are
            // held inside their decodes until the host's thread opens the
            // first file none of them took: only its help lets them go on.
            const std::string helped = Ansi(Numbered(L"h", workers) + kind.extension);
            watch.StallWorkersUntilHostOpens(kind.decodedBytes, helped, 60'000);
            CHECK(!kind.load(folder + L"\\t").empty());
            REQUIRE(WaitFor([&] { return watch.Stalls() >= workers; }, 10'000));
            // Its file's decode is under way on a worker: the host's thread
            // decodes the next queued one meanwhile, which releases them.
            CHECK(kind.load(folder + L"\\" + Numbered(L"h", 0)) == expected);
            CHECK(watch.OpenedByHost(helped) == 1);
            CHECK(watch.OpenedByWorkers(helped) == 0);
            CHECK(watch.OpenedByHost(Ansi(Numbered(L"h", 0) + kind.extension)) == 0);
            for (int i = 1; i < count; ++i) {
                CAPTURE(i);
                CHECK(kind.load(folder + L"\\" + Numbered(L"h", i)) == expected);
            }
            // What the host's thread decoded for the batch came from the pool, not from a second open.
            CHECK(watch.OpenedByHost(helped) == 1);
            CHECK(WorkersEnded(threads));
        }
    }
}
