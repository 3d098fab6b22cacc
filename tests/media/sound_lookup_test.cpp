// The alternative-file lookup on Wine's file system: which candidate wins,
// what the path comes back as, and what is asked of the file system.
#include <doctest/doctest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "media/lookup/alternative_file.h"
#include "tests/media/sound_fakes.h"

// Each entry of an extension list is one candidate path. The direct cases call
// ResolveAlternativeFile itself; those through SoundBench also see which candidates were queried.
BENCH_SCENARIO(sound_lookup);

namespace {

// A file, or a folder when the name ends in a backslash.
void Make(const std::string& folder, const std::string& name) {
    // The name is relative to the folder and may hold one subfolder of its own.
    const std::string path = folder + "\\" + name;
    if (name.back() == '\\') {
        // The closing backslash is cut off first, so "a.mp3\" makes a folder called a.mp3.
        REQUIRE(CreateDirectoryA(path.substr(0, path.size() - 1).c_str(), nullptr));
        return;
    }
    const std::size_t slash = name.rfind('\\');
    // The result is not checked, because the subfolder may exist already. One level is made:
    // "sub.dir\a.ogg" gives sub.dir.
    if (slash != std::string::npos) CreateDirectoryA((folder + "\\" + name.substr(0, slash)).c_str(), nullptr);
    WriteFileBytes(path, {'x'});
}

// One row of the lookup table. The files, the named path and the expected path are all relative to
// a folder made for that row.
struct LookupCase {
    const char* what;
    std::vector<std::string> files;
    const char* named;
    const char* const* list;
    const char* expected;  // nullptr: nothing found
};

}  // namespace

TEST_SUITE("sound_lookup") {
    TEST_CASE("the first candidate in list order wins, as the list writes its extension") {
        // Some rows hold a decoy that a wrong cut at a dot would find. "sub.dir\a" cut at the
        // folder's dot would give sub.wav, and "a.b.wav" cut at its first dot would give a.wav.
        const LookupCase cases[] = {
            {"the named file has no preference over the list", {"a.wav", "a.ogg"}, "a.wav", SoundExtensions, "a.wav"},
            {"only the .ogg exists", {"a.ogg"}, "a.wav", SoundExtensions, "a.ogg"},
            {".mp3 before .ogg", {"a.mp3", "a.ogg"}, "a.wav", SoundExtensions, "a.mp3"},
            {"a folder is passed over", {"a.mp3\\", "a.ogg"}, "a.wav", SoundExtensions, "a.ogg"},
            {"the extension comes back as the list writes it", {"a.wav"}, "A.WAV", SoundExtensions, "A.wav"},
            {".tta before .flac", {"a.flac", "a.tta"}, "a.ogg", SoundExtensions, "a.tta"},
            {".flac last", {"a.flac"}, "a.wav", SoundExtensions, "a.flac"},
            {".wav before .flac", {"a.flac", "a.wav"}, "a.wav", SoundExtensions, "a.wav"},
            {".mp3 before .flac", {"a.flac", "a.mp3"}, "a.wav", SoundExtensions, "a.mp3"},
            {".ogg before .flac", {"a.flac", "a.ogg"}, "a.wav", SoundExtensions, "a.ogg"},
            {"named .flac: a .wav still wins", {"a.flac", "a.wav"}, "a.flac", SoundExtensions, "a.wav"},
            {"no extension: the entry is appended", {"a.png", "a.gif"}, "a", PictureExtensions, "a.png"},
            {"a dot only in a folder name",
             {"sub.dir\\a.ogg", "sub.wav"},
             "sub.dir\\a",
             SoundExtensions,
             "sub.dir\\a.ogg"},
            {"only the last dot counts", {"a.b.ogg", "a.wav"}, "a.b.wav", SoundExtensions, "a.b.ogg"},
            {"movies: .mpg before .mp4", {"clip.mp4", "clip.mpg"}, "clip.wmv", MovieExtensions, "clip.mpg"},
            {"movies: .mov before .wmv", {"clip.wmv", "clip.mov"}, "clip.mpg", MovieExtensions, "clip.mov"},
            {"movies: .wmv, .m1v, .m2v", {"clip.m2v", "clip.m1v", "clip.wmv"}, "clip.mpg", MovieExtensions, "clip.wmv"},
            {"movies: .m2v last", {"clip.m2v"}, "clip.mpg", MovieExtensions, "clip.m2v"},
            {"nothing found", {"a.opus", "b.ogg"}, "a.wav", SoundExtensions, nullptr},
        };
        const std::string root = FreshFolder("lookup");
        int index = 0;
        for (const LookupCase& c : cases) {
            CAPTURE(c.what);
            // A folder per row keeps the files of one row from answering the lookup of another.
            const std::string folder = root + "\\case" + std::to_string(index++);
            REQUIRE(CreateDirectoryA(folder.c_str(), nullptr));
            for (const std::string& file : c.files) Make(folder, file);
            const std::string named = folder + "\\" + c.named;
            std::string path = named;
            // The path goes in as the named file and comes out as the candidate found, so the
            // named path is kept apart for the comparison below.
            const bool found = ResolveAlternativeFile(path, c.list);
            CHECK(found == (c.expected != nullptr));
            // For "A.WAV" with a.wav on disk the stem stays as named and the extension comes from
            // the list, which gives "A.wav". When nothing is found the path must be unchanged.
            CHECK(path == (c.expected ? folder + "\\" + c.expected : named));
        }
    }

    TEST_CASE("a path too long for MAX_PATH fails at once and stays as it was") {
        const std::string folder = FreshFolder("long");
        // Named paths of MAX_PATH and MAX_PATH - 1 characters: only the first
        // leaves no room for the terminating NUL of a candidate.
        auto named = [&](std::size_t length) {
            // The 5 is the backslash plus the four characters of ".wav". With a folder of 40
            // characters and a length of 260, 215 letters are added: 40 + 1 + 215 + 4. A folder
            // longer than length - 5 would wrap the unsigned subtraction.
            return folder + "\\" + std::string(length - folder.size() - 5, 'n') + ".wav";
        };
        std::string path = named(MAX_PATH);
        REQUIRE(path.size() == MAX_PATH);
        CHECK_FALSE(ResolveAlternativeFile(path, SoundExtensions));
        CHECK(path == named(MAX_PATH));

        SoundBench bench;
        SoundBufferDesc desc{};
        CHECK(bench.Load(Widen(named(MAX_PATH)), desc) == nullptr);
        // An empty list shows that the path was refused before the file system was asked about a
        // candidate.
        CHECK(bench.queried.empty());
        // 259 characters and the NUL fill the 260 of MAX_PATH exactly.
        CHECK(bench.Load(Widen(named(MAX_PATH - 1)), desc) == nullptr);
        // .wav to .tta fit; the .flac candidate, a character longer, does
        // not, and ends the lookup.
        CHECK(bench.queried.size() == 4);
        CHECK(bench.hostLoads.empty());
    }

    TEST_CASE("through the hook: nothing found tries every entry once, in order, and the host gets no buffer") {
        const std::string folder = FreshFolder("none");
        // The same stem under an extension that is not in the list must not count as a find.
        WriteFileBytes(folder + "\\song.opus", {'x'});
        SoundBench bench;
        SoundBufferDesc desc{};
        // The pattern makes a write to the descriptor visible in the comparison at the end.
        std::memset(&desc, 0x5A, sizeof desc);
        CHECK(bench.Load(Widen(folder + "\\song.wav"), desc) == nullptr);
        const std::vector<std::string> expected = {folder + "\\song.wav", folder + "\\song.mp3", folder + "\\song.ogg",
                                                   folder + "\\song.tta", folder + "\\song.flac"};
        CHECK(bench.queried == expected);
        CHECK(bench.hostLoads.empty());
        CHECK(bench.directSound.creates == 0);
        const std::vector<std::uint8_t> untouched(sizeof desc, 0x5A);
        CHECK(std::memcmp(&desc, untouched.data(), sizeof desc) == 0);
    }
}
