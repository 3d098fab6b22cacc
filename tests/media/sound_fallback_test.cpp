// Every way a found file fails to become a buffer ends in the host's own
// loader, with the hook's own arguments, and leaves no buffer behind.
#include <doctest/doctest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "tests/media/sound_fakes.h"

// Runs a table of failing loads through a fresh SoundBench each, then one more case with a locked
// file. Each case writes its files, may make the fake DirectSound fail, and loads x.wav. The
// checks then follow how far the plug-in got before giving up: which names it asked for, whether
// it filled the record, whether it tried to create a buffer. The host's loader must receive the
// very pointers the hook was given.
BENCH_SCENARIO(sound_fallback);

namespace {

constexpr HRESULT kOutOfMemory = static_cast<HRESULT>(0x8007000E);  // DSERR_OUTOFMEMORY
constexpr HRESULT kBufferLost = static_cast<HRESULT>(0x88780096);   // DSERR_BUFFERLOST

void Copy(const std::string& folder, const char* media, const char* as) {
    WriteFileBytes(folder + "\\" + as, ReadFileBytes(SoundMedia(media)));
}

// The record the host's loader gets: as the host passed it, or filled in.
constexpr std::uint16_t kUntouched = 0;

// `make` runs before the bench exists and `setUp` after it. `creates` counts attempts, so a
// CreateSoundBuffer that fails still counts as 1.
struct FallbackCase {
    const char* what;
    std::function<void(const std::string& folder)> make;
    std::function<void(SoundBench&)> setUp;  // may be empty
    std::uint16_t filledChannels;            // or kUntouched
    int creates;
    std::vector<const char*> queried;  // the candidates asked for, by name
};

}  // namespace

TEST_SUITE("sound_fallback") {
    TEST_CASE("failures end in hostLoadSoundFile with the hook's own arguments") {
        const FallbackCase cases[] = {
            {"a RIFF WAV",
             [](const std::string& f) { Copy(f, "stereo44k.wav", "x.wav"); },
             {},
             kUntouched,
             0,
             {"x.wav"}},
            {"an .mp3 found before the .ogg",
             [](const std::string& f) {
                 // The .mp3 name is tried before .ogg, so the search ends on it; the good .ogg
                 // beside it must be neither asked for nor decoded.
                 Copy(f, "mono22k.mp3", "x.mp3");
                 Copy(f, "mono22k.ogg", "x.ogg");
             },
             {},
             kUntouched,
             0,
             {"x.wav", "x.mp3"}},
            {"a .tta (not Ogg Vorbis)",
             [](const std::string& f) { Copy(f, "mono22k.wav", "x.tta"); },
             {},
             kUntouched,
             0,
             {"x.wav", "x.mp3", "x.ogg", "x.tta"}},
            {"an empty file",
             [](const std::string& f) { WriteFileBytes(f + "\\x.ogg", {}); },
             {},
             kUntouched,
             0,
             {"x.wav", "x.mp3", "x.ogg"}},
            {"a stream cut short in its headers",
             [](const std::string& f) {
                 std::vector<std::uint8_t> bytes = ReadFileBytes(SoundMedia("long.ogg"));
                 // An Ogg Vorbis stream opens with a 58-byte page (27 + 1 + 30) holding the
                 // identification header. At 300 bytes that page is intact, and the failure comes
                 // in the headers after it.
                 bytes.resize(300);
                 WriteFileBytes(f + "\\x.ogg", bytes);
             },
             {},
             kUntouched,
             0,
             {"x.wav", "x.mp3", "x.ogg"}},
            {"a stream without audio: the buffer of 0 bytes is refused",
             [](const std::string& f) { Copy(f, "empty.ogg", "x.ogg"); },
             {},
             2,
             1,
             {"x.wav", "x.mp3", "x.ogg"}},
            {"CreateSoundBuffer fails",
             [](const std::string& f) { Copy(f, "mono22k.ogg", "x.ogg"); },
             [](SoundBench& b) { b.directSound.createResult = kOutOfMemory; },
             1,
             1,
             {"x.wav", "x.mp3", "x.ogg"}},
            {"CreateSoundBuffer fails and still hands out a buffer",
             [](const std::string& f) { Copy(f, "mono22k.ogg", "x.ogg"); },
             [](SoundBench& b) {
                 b.directSound.createResult = kOutOfMemory;
                 // The failing call now also yields a buffer, which the plug-in has to release for
                 // LiveBuffers to be 0 at the end.
                 b.directSound.bufferOnFailure = true;
             },
             1,
             1,
             {"x.wav", "x.mp3", "x.ogg"}},
            {"WriteBuffer fails",
             [](const std::string& f) { Copy(f, "mono22k.ogg", "x.ogg"); },
             [](SoundBench& b) { b.directSound.writeResult = kBufferLost; },
             1,
             1,
             {"x.wav", "x.mp3", "x.ogg"}},
            {"the host holds no DirectSound object",
             [](const std::string& f) { Copy(f, "mono22k.ogg", "x.ogg"); },
             [](SoundBench& b) { b.directSound.Hold(false); },
             kUntouched,
             0,
             {"x.wav", "x.mp3", "x.ogg"}},
        };
        int index = 0;
        for (const FallbackCase& c : cases) {
            CAPTURE(c.what);
            // A folder for each case keeps the files of one from being found by the next.
            const std::string folder = FreshFolder(("case" + std::to_string(index++)).c_str());
            c.make(folder);
            SoundBench bench;
            // Must follow the constructor, which calls Hold(true) and would undo a case's
            // Hold(false).
            if (c.setUp) c.setUp(bench);
            SoundBufferDesc desc;
            std::memset(&desc, 0x5A, sizeof desc);
            const std::wstring named = Widen(folder + "\\x.wav");

            void* result = bench.Load(named, desc);
            // The value the host's loader returned has to reach the host unchanged.
            CHECK(reinterpret_cast<std::uintptr_t>(result) == kHostLoaderResult);
            REQUIRE(bench.hostLoads.size() == 1);
            // Compares addresses, not text: a copy of the name or of the record would fail here
            // even with equal contents.
            CHECK(bench.hostLoads[0].fileName == bench.lastFileName);
            CHECK(bench.hostLoads[0].desc == &desc);
            CHECK(bench.hostLoads[0].name == named);
            CHECK(bench.directSound.creates == c.creates);
            CHECK(bench.directSound.LiveBuffers() == 0);
            if (c.filledChannels == kUntouched) {
                // In these cases the load is given up before the record is filled, so every byte
                // must still be 0x5A.
                const std::vector<std::uint8_t> pattern(sizeof desc, 0x5A);
                CHECK(std::memcmp(&desc, pattern.data(), sizeof desc) == 0);
            } else {
                // The host's loader gets the record as the decoder filled it.
                CHECK(desc.size == 40);
                CHECK(desc.flags == 0x80A2);
                CHECK(desc.channels == c.filledChannels);
            }
            std::vector<std::string> queried;
            for (const char* name : c.queried) queried.push_back(folder + "\\" + name);
            // Compares names and order, and also shows where the search stopped: with x.ogg
            // present the list ends there and x.tta is not asked for.
            CHECK(bench.queried == queried);
        }
    }

    TEST_CASE("a found file that cannot be opened goes to the host's loader") {
        const std::string folder = FreshFolder("locked");
        Copy(folder, "mono22k.ogg", "x.ogg");
        // Held open without sharing: the attribute query succeeds, the open does not.
        HANDLE held = CreateFileA((folder + "\\x.ogg").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  0, nullptr);
        REQUIRE(held != INVALID_HANDLE_VALUE);
        SoundBench bench;
        SoundBufferDesc desc;
        std::memset(&desc, 0x5A, sizeof desc);
        void* result = bench.Load(Widen(folder + "\\x.wav"), desc);
        // The lock has to last through the whole load; released earlier, it would let the open
        // succeed.
        CloseHandle(held);
        CHECK(reinterpret_cast<std::uintptr_t>(result) == kHostLoaderResult);
        CHECK(bench.hostLoads.size() == 1);
        CHECK(bench.directSound.creates == 0);
        // The queries are x.wav, x.mp3 and x.ogg. The failed open does not send the search on to
        // x.tta.
        CHECK(bench.queried.size() == 3);
    }
}
