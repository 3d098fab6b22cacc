// The lookup from one listing of a folder against one query per candidate,
// on the same folders under the players' code page (932): the same answer
// for every name, and no query for a candidate the listing does not hold.
#include <doctest/doctest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench.h"
#include "media/lookup/alternative_file.h"
#include "media/lookup/folder_snapshot.h"
#include "tests/media/decode_ahead_fixture.h"  // Ansi, SettleFolder
#include "tests/media/sound_fakes.h"

// Resolves a chart's sound name to a file that exists, once through the folder's listing and once
// by asking the file system for each candidate, and checks that the two agree. A listing is kept
// only for a folder that looks unchanged for a while, so the cases call SettleFolder after their
// last change to it. ListingJudges then tells whether the listing could answer at all; without
// that check, two equal answers might both have come from queries. The listings are shared by the
// whole process through LookupSnapshots, so each case works in a folder of its own.
BENCH_SCENARIO(lookup_listing);

namespace {

// A file, or a folder when the name ends in a backslash.
void Make(const std::wstring& folder, const std::wstring& name) {
    const std::wstring path = folder + L"\\" + name;
    // The backslash only marks a folder and is cut off before the call: "a.mp3\" makes a folder
    // named a.mp3.
    if (name.back() == L'\\') {
        REQUIRE(CreateDirectoryW(path.substr(0, path.size() - 1).c_str(), nullptr));
        return;
    }
    // CREATE_NEW fails when the file is there already, so a case that starts from a folder with
    // leftovers stops here. Making an entry also moves the folder's write time, so callers settle
    // the folder afterwards.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    REQUIRE_MESSAGE(file != INVALID_HANDLE_VALUE, Ansi(path));
    DWORD written = 0;
    WriteFile(file, "x", 1, &written, nullptr);
    CloseHandle(file);
}

// What a lookup said and the path as it left it, on a miss too.
struct Answer {
    bool found;
    std::string path;
};

// Works on a copy, since the lookup rewrites the path it is given; the caller can then hand the
// same name to both ways.
Answer Listed(const std::string& named, const char* const* list) {
    std::string path = named;
    const bool found = ResolveAlternativeFile(path, list);
    return {found, path};
}

Answer Queried(const std::string& named, const char* const* list) {
    std::string path = named;
    const bool found = ResolveAlternativeFileByQueries(path, list);
    return {found, path};
}

// Both ways on the same folder as it stands; the listing's answer returned.
Answer Compare(const std::string& named, const char* const* list) {
    const Answer queried = Queried(named, list);
    const Answer listed = Listed(named, list);
    // The path is compared on a miss as well: both ways must leave the name in the same state when
    // nothing is found.
    CHECK(listed.found == queried.found);
    CHECK(listed.path == queried.path);
    return listed;
}

// Whether the folder's listing judges the name (else the lookup asks the file
// system name by name).
bool ListingJudges(const std::string& named) {
    // The order matters: SplitForListing fills `folder` and `name`, which the two later checks
    // read. A path it cannot split, a name that cannot be judged and a folder with no current
    // listing each give false.
    std::wstring folder, name;
    return SplitForListing(named, folder, name) && NameCanBeJudged(name) &&
           LookupSnapshots().Current(folder) != nullptr;
}

// One folder's contents and one name asked for in it. `named` and `expected` are relative to that
// folder, and an entry of `files` ending in a backslash is a folder.
struct LookupCase {
    const char* what;
    std::vector<std::wstring> files;
    std::wstring named;
    const wchar_t* expected;  // nullptr: nothing found
    bool listed;              // the listing answers (else the file system, name by name)
};

}  // namespace

TEST_SUITE("lookup_listing") {
    TEST_CASE("every name gives the answer of one query per candidate") {
        // The names go through the code page as bytes. Under another one the Japanese rows would
        // lose their 0x5C bytes, or fail to convert.
        REQUIRE(GetACP() == 932);
        // A hit keeps the spelling of the chart's name and takes the extension from the list, not
        // from the disk: KICK.OGG asked for as kick.wav gives kick.ogg. Where several files match,
        // the list decides and not the order of names: of a.flac and a.tta, a.tta is taken.
        const LookupCase cases[] = {
            {"exact", {L"a.ogg"}, L"a.wav", L"a.ogg", true},
            {"the listing's name in another case", {L"KICK.OGG"}, L"kick.wav", L"kick.ogg", true},
            {"the chart's name in another case", {L"kick.ogg"}, L"KICK.WAV", L"KICK.ogg", true},
            {"missing", {L"b.ogg", L"a.opus"}, L"a.wav", nullptr, true},
            {"a folder of that name is passed over", {L"a.mp3\\", L"a.ogg"}, L"a.wav", L"a.ogg", true},
            {"only a folder of that name", {L"a.ogg\\"}, L"a.wav", nullptr, true},
            // ソ and 表 end in the byte 0x5C, a backslash, in code page 932.
            {"a Japanese name",
             {L"\u30bd\u30fc\u30c9\u8868.ogg"},
             L"\u30bd\u30fc\u30c9\u8868.wav",
             L"\u30bd\u30fc\u30c9\u8868.ogg",
             true},
            {"a Japanese name missing beside one that differs in its last byte",
             {L"\u30bd\u30fc\u30c9\u8869.ogg"},
             L"\u30bd\u30fc\u30c9\u8868.wav",
             nullptr,
             true},
            {"full-width letters in another case",
             {L"\uff21\uff22.ogg"},
             L"\uff41\uff42.wav",
             L"\uff41\uff42.ogg",
             true},
            {"Greek in another case", {L"\u03a3\u03a9.ogg"}, L"\u03c3\u03c9.wav", L"\u03c3\u03c9.ogg", true},
            {"list order over a later hit", {L"a.tta", L"a.mp3"}, L"a.wav", L"a.mp3", true},
            {".flac, the last entry", {L"a.flac"}, L"a.wav", L"a.flac", true},
            {".tta before .flac", {L"a.flac", L"a.tta"}, L"a.wav", L"a.tta", true},
            {".flac in another case", {L"A.FLAC"}, L"a.wav", L"a.flac", true},
            {"a tilde: maybe a short name, asked for", {L"a~1.ogg"}, L"a~1.wav", L"a~1.ogg", false},
            {"a device name, asked for", {}, L"nul.wav", L"nul.wav", false},
            {"a wildcard, asked for", {L"a.ogg"}, L"?.wav", nullptr, false},
            {"a folder given with . and ..", {L"sub\\", L"a.ogg"}, L"sub\\..\\.\\a.wav", L"sub\\..\\.\\a.ogg", true},
        };
        const std::wstring root = Widen(FreshFolder("cases"));
        int index = 0;
        for (const LookupCase& c : cases) {
            CAPTURE(std::string(c.what));
            // A folder for each row, as an a.ogg left by one row would answer for the next.
            const std::wstring folder = root + L"\\case" + std::to_wstring(index++);
            REQUIRE(CreateDirectoryW(folder.c_str(), nullptr));
            for (const std::wstring& file : c.files) Make(folder, file);
            SettleFolder(folder);
            const std::string named = Ansi(folder + L"\\" + c.named);
            const Answer answer = Compare(named, SoundExtensions);
            CHECK(answer.found == (c.expected != nullptr));
            if (c.expected != nullptr) CHECK(Wide(answer.path) == folder + L"\\" + c.expected);
            CHECK(ListingJudges(named) == c.listed);
        }
    }

    TEST_CASE("a path relative to the current folder is asked for name by name") {
        const std::string folder = FreshFolder("relative");
        Make(Widen(folder), L"a.ogg");
        SettleFolder(Widen(folder));
        char current[MAX_PATH];
        REQUIRE(GetCurrentDirectoryA(MAX_PATH, current) > 0);
        // rfind from position 0 tests for a prefix. The next line cuts that prefix and one
        // backslash off, so the bench's folder must lie below the current one.
        REQUIRE(folder.rfind(std::string(current) + "\\", 0) == 0);
        const std::string named = folder.substr(std::string(current).size() + 1) + "\\a.wav";
        CHECK(Compare(named, SoundExtensions).found);
        CHECK_FALSE(ListingJudges(named));
    }

    TEST_CASE("a short 8.3 name, where the file system makes one, gives the query's answer") {
        const std::wstring folder = Widen(FreshFolder("short"));
        Make(folder, L"a long keysound name.ogg");
        SettleFolder(folder);
        wchar_t shortPath[MAX_PATH];
        const std::wstring longPath = folder + L"\\a long keysound name.ogg";
        REQUIRE(GetShortPathNameW(longPath.c_str(), shortPath, MAX_PATH) > 0);
        std::wstring named = shortPath;
        CAPTURE(Ansi(named));
        // Only the extension is changed; the shortened base, such as ALONGK~1, stays and is what
        // the lookup has to match.
        named.replace(named.size() - 4, 4, L".wav");
        const Answer answer = Compare(Ansi(named), SoundExtensions);
        // Where the volume makes no short names, GetShortPathNameW hands back the long path, and
        // the case then checks only that both ways agree.
        if (std::wstring(shortPath) != longPath) CHECK(answer.found);
    }

    TEST_CASE("a file made and removed between two lookups is seen as the queries see it") {
        const std::wstring folder = Widen(FreshFolder("changes"));
        Make(folder, L"other.ogg");
        SettleFolder(folder);
        const std::string named = Ansi(folder + L"\\kick.wav");
        CHECK_FALSE(Compare(named, SoundExtensions).found);
        // Makes sure that a listing without kick.ogg is in place; otherwise the steps below could
        // not show that an outdated one is dropped.
        REQUIRE(ListingJudges(named));

        Make(folder, L"kick.ogg");
        // Asked twice: first while the folder has just been written to, then once it is settled
        // and a listing that holds the new file can stand.
        CHECK(Compare(named, SoundExtensions).found);
        SettleFolder(folder);
        CHECK(Compare(named, SoundExtensions).found);

        // The other direction: an outdated listing would still name kick.ogg after it is gone.
        REQUIRE(DeleteFileW((folder + L"\\kick.ogg").c_str()));
        CHECK_FALSE(Compare(named, SoundExtensions).found);
        SettleFolder(folder);
        CHECK_FALSE(Compare(named, SoundExtensions).found);
    }

    TEST_CASE("a file added without a change of the folder's write time is seen once the listing went unused") {
        // As on file systems that keep no write time for folders.
        const std::wstring folder = Widen(FreshFolder("no-write-time"));
        Make(folder, L"other.ogg");
        const FILETIME settled = SettleFolder(folder);
        const std::string named = Ansi(folder + L"\\kick.wav");
        // Listed alone, not Compare: the listing is meant to lag behind here, while a query would
        // see the new file at once.
        CHECK_FALSE(Listed(named, SoundExtensions).found);
        Make(folder, L"kick.ogg");
        // Puts back the very time the listing was made under, which hides the new file from a
        // check of the folder's write time.
        SettleFolder(folder, &settled);
        // The listing still stands for the folder...
        CHECK_FALSE(Listed(named, SoundExtensions).found);
        // ...until no lookup has used it for two seconds.
        Sleep(static_cast<DWORD>(FolderSnapshots::kUnusedMs + 200));
        CHECK(Listed(named, SoundExtensions).found);
    }

    TEST_CASE("a folder's listing hands out its names as the file system keeps them") {
        const std::wstring folder = Widen(FreshFolder("names"));
        for (const wchar_t* name : {L"Kick.ogg", L"snare.OGG", L"\u8868.wav", L"sub\\"}) Make(folder, name);
        SettleFolder(folder);
        // any.wav does not exist and need not: only the folder part of the path picks the listing.
        const std::shared_ptr<const FolderListing> listing = ListingForPath(Ansi(folder + L"\\any.wav"));
        REQUIRE(listing != nullptr);
        std::vector<std::pair<std::wstring, bool>> entries;
        for (std::size_t i = 0; i < listing->Count(); ++i) entries.emplace_back(listing->Name(i), listing->IsFolder(i));
        // In the order the file system compares names by.
        const std::vector<std::pair<std::wstring, bool>> expected = {
            {L"Kick.ogg", false}, {L"snare.OGG", false}, {L"sub", true}, {L"\u8868.wav", false}};
        // Order counts in this comparison. Case does not affect the sorting, so Kick comes before
        // snare and snare before sub, with the Japanese name last.
        CHECK(entries == expected);
    }

    TEST_CASE("a few folders are kept, the least recently used dropped first") {
        const std::wstring root = Widen(FreshFolder("many"));
        std::vector<std::string> named;
        // Six has to be no less than kFolders, or the last check of this case could not hold.
        for (int i = 0; i < 6; ++i) {
            const std::wstring folder = root + L"\\f" + std::to_wstring(i);
            REQUIRE(CreateDirectoryW(folder.c_str(), nullptr));
            Make(folder, L"a.ogg");
            SettleFolder(folder);
            named.push_back(Ansi(folder + L"\\a.wav"));
        }
        // Listings kept from earlier cases would otherwise count towards Kept().
        LookupSnapshots().Clear();
        for (const std::string& n : named) {
            CHECK(Listed(n, SoundExtensions).found);
            CHECK(LookupSnapshots().Kept() <= FolderSnapshots::kFolders);
        }
        CHECK(LookupSnapshots().Kept() == FolderSnapshots::kFolders);
    }

    TEST_CASE("through the sound hook: a candidate the listing does not hold is not asked for") {
        const std::wstring folder = Widen(FreshFolder("hook"));
        Make(folder, L"kick.ogg");
        SettleFolder(folder);
        SoundBench bench;
        SoundBufferDesc desc{};
        // The file is one byte, not Ogg Vorbis: the host's loader takes it.
        CHECK(bench.Load(folder + L"\\kick.wav", desc) == reinterpret_cast<void*>(kHostLoaderResult));
        // One query in all: the other extensions of the list are ruled out by the listing without
        // asking the file system.
        CHECK(bench.queried == std::vector<std::string>{Ansi(folder + L"\\kick.ogg")});
        // Emptied so that the check below sees only the queries made for snare.wav.
        bench.queried.clear();
        CHECK(bench.Load(folder + L"\\snare.wav", desc) == nullptr);
        CHECK(bench.queried.empty());
    }
}
