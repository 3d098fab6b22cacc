// The log with Log=1: a start's lines, then one line for every file the host
// asks for, as the player's hooks meet it, under the players' code page (932).
#include <doctest/doctest.h>

#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/host_directdraw.h"
#include "tests/host/expected_patches.h"
#include "tests/log/log_reader.h"
#include "tests/media/bga_fixture.h"
#include "tests/media/picture_fixture.h"
#include "tests/media/sound_fakes.h"
#include "tests/movie/debug_texts.h"
#include "tests/movie/movie_files.h"
#include "tests/movie/stand_in_filter.h"
#include "version.h"

namespace {

// Made on the first call and never deleted, so the object outlasts every test and no destructor
// runs at exit. The tests share this one scope: a case that takes something away through Hold must
// put it back.
DDrawScope& DirectX() {
    static DDrawScope* scope = new DDrawScope(DDrawUse::Movies);
    return *scope;
}

// Runs before the start, outside any test, so it holds no doctest check. The stale line it writes
// is looked for again in the first test, which shows that the start empties the log instead of
// appending to it.
void Prepare() {
    // An earlier start's log, which this start replaces.
    std::ofstream(LogPath(), std::ios::binary) << "an earlier start's line\r\n";
    InstallLoaderStandIn();
    // The host has initialised COM on its thread before any hook runs.
    CoInitialize(nullptr);
    // Never deleted on purpose of lifetime: the registration has to stay in force for every movie
    // case of the run.
    new StandInRegistration;
    // Called for its side effect: the scope is built now, ahead of the start, and not at its first
    // use in a test.
    DirectX();
}

// Makes an empty file. CREATE_NEW fails on a name that is already there, so a leftover file stops
// the test instead of passing for the new one. The wide call keeps Japanese names out of the code
// page conversion.
void Touch(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    REQUIRE(file != INVALID_HANDLE_VALUE);
    CloseHandle(file);
}

// The name given in "as" decides what the lookup finds, whatever the media file is called; "media"
// may hold a subfolder, as the FLAC files do.
void Copy(const std::string& folder, const char* media, const std::string& as) {
    WriteFileBytes(folder + "\\" + as, ReadFileBytes(SoundMedia(media)));
}

// A sound load as the host makes it; the host releases any buffer it gets.
void LoadSound(const std::string& folder, const std::function<void(SoundBench&)>& setUp = {}) {
    SoundBench bench;
    // Has to come before the load, since it sets the results that the fake DirectSound gives
    // during it.
    if (setUp) setUp(bench);
    SoundBufferDesc desc{};
    void* result = bench.Load(Widen(folder + "\\x.wav"), desc);
    // Setting the count to zero stands for the host's release. A load that found no file has no
    // buffer, and the null is passed over.
    if (FakeSoundBuffer* buffer = bench.directSound.BufferOf(result)) buffer->references = 0;
}

// Only a load that returned S_OK has a picture to release; the failing cases are run just for the
// line they leave.
void LoadPicture(const std::string& path) {
    PictureBench bench;
    const PictureBench::Load load = bench.LoadFile(path);
    if (load.result == S_OK) load.picture->Release();
}

constexpr std::uint8_t kCapture[] = {'O', 'g', 'g', 'S'};  // where an Ogg page begins

// The expected counts come from the patch table, so a row added there changes the expected log
// line with it.
std::size_t SitesOf(PatchGroup group) {
    std::size_t sites = 0;
    for (const ExpectedPatch& row : ExpectedPatches()) sites += row.group == group ? 1 : 0;
    return sites;
}

// A load, and the one line it is to leave; "{F}" stands for the case's folder.
struct LineCase {
    // Shown by CAPTURE when the case fails, as the cases of one table share a single test.
    const char* what;
    // Gets a fresh folder of its own and must cause exactly one log line.
    std::function<void(const std::string& folder)> load;
    std::string expected;
};

// Searches from the start again after each replacement until no mark is left, so the folder must
// not contain "{F}" itself, or the loop would not end.
std::string Expand(std::string text, const std::string& folder) {
    for (std::size_t at; (at = text.find("{F}")) != std::string::npos;) text.replace(at, 3, folder);
    return text;
}

// Runs each case in its own folder, named by prefix and index: "sound0", "sound1" and so on. A
// file from one case can therefore never be found by the next, which matters because most cases
// use the same stem x.
void RunCases(const char* prefix, const std::vector<LineCase>& cases) {
    int index = 0;
    for (const LineCase& c : cases) {
        CAPTURE(c.what);
        const std::string folder = FreshFolder((prefix + std::to_string(index++)).c_str());
        // Set up after the folder is made and just before the load, so that only the lines of this
        // load count as new.
        const LogWatch watch;
        c.load(folder);
        // Comparing whole vectors demands one line, neither none nor two. The folder goes through
        // UTF-16 into UTF-8 because the log is UTF-8 while the narrow path is in the ANSI code
        // page. CHECK lets the remaining cases run after a failure.
        CHECK(watch.NewTexts() == std::vector<std::string>{Expand(c.expected, Utf8(Widen(folder)))});
    }
}

}  // namespace

// DisableIME is 5 and not 1 to show that the log gives the value as it was read, while the group
// is written as for any value that turns an option on.
BENCH_SCENARIO(log_lines, .ini = "[Tervanix]\r\nDisableIME=5\r\nBGAMovie=1\r\nLog=1\r\n", .prepare = &Prepare);

TEST_SUITE("log_lines") {
    TEST_CASE("a start writes the version, the options it read and the groups it wrote, in a new file") {
        const std::vector<std::string> texts = LogTexts();
        // The checks below index up to texts[4], so a shorter log has to end the test here.
        REQUIRE(texts.size() >= 5);
        CHECK(texts[0] ==
              "Tervanix " TERVANIX_VERSION_TEXT ", player " + BenchFolder() + "\\hostbench.exe, ANSI code page 932");
        // Options missing from the ini are listed too, with 0.
        CHECK(texts[1] == "options from " + IniPath() +
                              ": CustomSpecifiedBMSPlay=0 DisableIME=5 BGAMovie=1 WindowMemorize=0 AutoPriority=0 "
                              "MinimumComboEffect=0 Log=1");
        CHECK(texts[2] == "patch group always: " + std::to_string(SitesOf(PatchGroup::Always)) + " sites written");
        CHECK(texts[3] ==
              "patch group DisableIME: " + std::to_string(SitesOf(PatchGroup::DisableIME)) + " sites written");
        CHECK(texts[4] == "patch group BGAMovie: " + std::to_string(SitesOf(PatchGroup::BGAMovie)) + " sites written");
        // Holds only while no load has been logged, since loads append their lines after this one;
        // the test has to run before the others in this suite.
        CHECK(texts.back() == "player starts");
        CHECK(LogBytes().find("earlier") == std::string::npos);
        CheckPatchesWritten({PatchGroup::Always, PatchGroup::DisableIME, PatchGroup::BGAMovie});
    }

    TEST_CASE("a keysound: the name, the file found, and the plug-in's decode or the host's loader with why") {
        RunCases(
            "sound",
            {
                {"Ogg Vorbis found under .ogg",
                 [](const std::string& f) {
                     // The host asks for x.wav and only x.ogg exists. The size in the line is one
                     // second of 16-bit stereo: 44100 x 2 channels x 2 bytes = 176400.
                     Copy(f, "stereo44k.ogg", "x.ogg");
                     LoadSound(f);
                 },
                 "sound {F}\\x.wav: found x.ogg; plug-in decoded Ogg Vorbis, 2 ch, 44100 Hz, 176400 bytes"},
                {"a RIFF WAV",
                 [](const std::string& f) {
                     Copy(f, "stereo44k.wav", "x.wav");
                     LoadSound(f);
                 },
                 "sound {F}\\x.wav: found x.wav; host's loader (not Ogg Vorbis): buffer made"},
                {"an .mp3 found before the .ogg",
                 [](const std::string& f) {
                     // Both files exist, and .mp3 comes before .ogg in the search order, so the
                     // lookup stops there and the Ogg file the plug-in could decode is not used.
                     Copy(f, "mono22k.mp3", "x.mp3");
                     Copy(f, "mono22k.ogg", "x.ogg");
                     LoadSound(f);
                 },
                 "sound {F}\\x.wav: found x.mp3; host's loader (not Ogg Vorbis): buffer made"},
                {"a stream cut short in its headers",
                 [](const std::string& f) {
                     std::vector<std::uint8_t> bytes = ReadFileBytes(SoundMedia("long.ogg"));
                     // Leaves only the first 300 bytes, which end inside the headers. This is
                     // reported as no Ogg Vorbis at all, unlike the damaged page in the next case.
                     bytes.resize(300);
                     WriteFileBytes(f + "\\x.ogg", bytes);
                     LoadSound(f);
                 },
                 "sound {F}\\x.wav: found x.ogg; host's loader (not Ogg Vorbis): buffer made"},
                {"a stream whose second header page is damaged",
                 [](const std::string& f) {
                     std::vector<std::uint8_t> bytes = ReadFileBytes(SoundMedia("long.ogg"));
                     // Starting 4 bytes in steps over the first page's own capture pattern, so the
                     // match is the second page.
                     const auto second = std::search(bytes.begin() + 4, bytes.end(), kCapture, kCapture + 4);
                     REQUIRE(second + 40 < bytes.end());
                     // One flipped bit is enough to break the page's checksum. The first page
                     // stays whole, so the stream is still known as Ogg Vorbis and the reason
                     // becomes damaged headers.
                     second[40] ^= 0x40;
                     WriteFileBytes(f + "\\x.ogg", bytes);
                     LoadSound(f);
                 },
                 "sound {F}\\x.wav: found x.ogg; host's loader (damaged Ogg Vorbis headers): buffer made"},
                {"a stream without audio",
                 [](const std::string& f) {
                     // The headers are good but no sample follows them, so the refusal comes only
                     // when the buffer is made, and the line gives both the cause and the code.
                     Copy(f, "empty.ogg", "x.ogg");
                     LoadSound(f);
                 },
                 "sound {F}\\x.wav: found x.ogg; host's loader (no audio in the stream, buffer refused 0x80070057): "
                 "buffer made"},
                {"CreateSoundBuffer refuses",
                 [](const std::string& f) {
                     Copy(f, "mono22k.ogg", "x.ogg");
                     // HRESULT is signed, so a code with the top bit set needs the cast. The log
                     // prints it in lower case, 0x8007000e.
                     LoadSound(f, [](SoundBench& b) { b.directSound.createResult = static_cast<HRESULT>(0x8007000E); });
                 },
                 "sound {F}\\x.wav: found x.ogg; host's loader (buffer refused 0x8007000e): buffer made"},
                {"WriteBuffer refuses",
                 [](const std::string& f) {
                     Copy(f, "mono22k.ogg", "x.ogg");
                     // Here the buffer can be made and the failure comes a step later, at the
                     // write; the line must tell the two steps apart and the host's loader still
                     // takes over.
                     LoadSound(f, [](SoundBench& b) { b.directSound.writeResult = static_cast<HRESULT>(0x88780096); });
                 },
                 "sound {F}\\x.wav: found x.ogg; host's loader (buffer write refused 0x88780096): buffer made"},
                {"no DirectSound object",
                 [](const std::string& f) {
                     Copy(f, "mono22k.ogg", "x.ogg");
                     // Takes the DirectSound object away, so the plug-in has nothing to make a
                     // buffer with and leaves the load to the host's loader.
                     LoadSound(f, [](SoundBench& b) { b.directSound.Hold(false); });
                 },
                 "sound {F}\\x.wav: found x.ogg; host's loader (no DirectSound object): buffer made"},
                {"a FLAC keysound",
                 [](const std::string& f) {
                     // The FLAC line also gives the file's bit depth, which the Ogg Vorbis line
                     // does not have.
                     Copy(f, "flac\\flac-24bit-stereo-48k.flac", "x.flac");
                     LoadSound(f);
                 },
                 "sound {F}\\x.wav: found x.flac; plug-in decoded FLAC, 2 ch, 48000 Hz, 24 bits, 76800 bytes"},
                {"a FLAC keysound cut short in a frame",
                 [](const std::string& f) {
                     // What was decoded before the cut is kept, so this stays the plug-in's
                     // decode: 36864 bytes are 9216 stereo samples of 4 bytes, out of 22050 for
                     // the full half second.
                     Copy(f, "flac\\cut-in-third-frame.flac", "x.flac");
                     LoadSound(f);
                 },
                 "sound {F}\\x.wav: found x.flac; plug-in decoded FLAC, 2 ch, 44100 Hz, 16 bits, 36864 of 88200 bytes "
                 "(cut short)"},
                {"a FLAC keysound with a damaged header",
                 [](const std::string& f) {
                     // With the header damaged there is nothing to decode from, so the host's
                     // loader gets the file, where a cut inside the audio leaves it with the
                     // plug-in.
                     Copy(f, "flac\\damaged-streaminfo.flac", "x.flac");
                     LoadSound(f);
                 },
                 "sound {F}\\x.wav: found x.flac; host's loader (damaged FLAC headers): buffer made"},
                {"no file at all", [](const std::string& f) { LoadSound(f); },
                 "sound {F}\\x.wav: no file under .wav .mp3 .ogg .tta .flac; no sound"},
            });
    }

    TEST_CASE("a stream with a broken page decodes up to it, and the line says so") {
        // Written out and not run through RunCases, because the expected line needs the two byte
        // counts that only the load itself yields.
        const std::string folder = FreshFolder("broken");
        std::vector<std::uint8_t> bytes = ReadFileBytes(SoundMedia("long.ogg"));
        // A byte well inside the stream: its page's checksum fails.
        bytes[bytes.size() / 2] ^= 0x40;
        WriteFileBytes(folder + "\\x.ogg", bytes);
        const LogWatch watch;
        SoundBench bench;
        SoundBufferDesc desc{};
        FakeSoundBuffer* buffer = bench.directSound.BufferOf(bench.Load(Widen(folder + "\\x.wav"), desc));
        REQUIRE(buffer != nullptr);
        // The load has set bufferBytes to the full length; fewer bytes written proves that the
        // damage took effect before the line's "of" form is checked.
        REQUIRE(buffer->written.size() < desc.bufferBytes);
        buffer->references = 0;
        CHECK(watch.NewTexts() == std::vector<std::string>{"sound " + folder +
                                                           "\\x.wav: found x.ogg; plug-in decoded Ogg Vorbis, 2 ch, "
                                                           "44100 Hz, " +
                                                           std::to_string(buffer->written.size()) + " of " +
                                                           std::to_string(desc.bufferBytes) + " bytes (cut short)"});
    }

    TEST_CASE("Japanese names come out in UTF-8, the name asked and the file found") {
        // ソ and 表 end in the byte 0x5C, a backslash, in code page 932.
        const std::wstring stem = L"\u30bd\u30fc\u30c9\u8868\u9762_\u52b9\u679c\u97f3";
        const std::string utf8 = Utf8(stem);
        RunCases("japanese",
                 {
                     {"a keysound",
                      [&](const std::string& f) {
                          REQUIRE(CopyFileW(Widen(SoundMedia("stereo44k.ogg")).c_str(),
                                            (Widen(f) + L"\\" + stem + L".ogg").c_str(), TRUE));
                          // LoadSound always asks for x.wav, so this case makes its own bench to
                          // ask for the Japanese name.
                          SoundBench bench;
                          SoundBufferDesc desc{};
                          void* result = bench.Load(Widen(f) + L"\\" + stem + L".wav", desc);
                          REQUIRE(bench.directSound.BufferOf(result) != nullptr);
                          bench.directSound.BufferOf(result)->references = 0;
                      },
                      "sound {F}\\" + utf8 + ".wav: found " + utf8 +
                          ".ogg; plug-in decoded Ogg Vorbis, 2 ch, 44100 Hz, 176400 bytes"},
                     {"a BGA picture",
                      [&](const std::string& f) {
                          Touch(Widen(f) + L"\\" + stem + L".png");
                          CallBgaLoader(Widen(f) + L"\\" + stem + L".bmp");
                      },
                      "bga {F}\\" + utf8 + ".bmp: found " + utf8 + ".png; host's loader: loaded"},
                     {"a movie",
                      [&](const std::string& f) {
                          ResetScript();
                          REQUIRE(CopyFileW(Widen(MovieFilePath("clip.avi")).c_str(),
                                            (Widen(f) + L"\\" + stem + L".avi").c_str(), TRUE));
                          CallSlotLoad(3, Widen(f) + L"\\" + stem + L".mpg");
                      },
                      "movie slot 03 {F}\\" + utf8 + ".mpg: found " + utf8 + ".avi; graph built; black placeholder"},
                 });
    }

    TEST_CASE("a name too long for the log is cut between two characters and marked") {
        // 600 characters of 3 bytes each make 1800 bytes in UTF-8 before the folder is counted,
        // well over the 1100 that the last check allows for the whole line.
        const std::wstring named = Widen(BenchFolder()) + L"\\" + std::wstring(600, L'\u8868') + L".wav";
        const LogWatch watch;
        SoundBench bench;
        SoundBufferDesc desc{};
        CHECK(bench.Load(named, desc) == nullptr);
        // LogTexts has checked that every byte is UTF-8.
        const std::vector<std::string> texts = watch.NewTexts();
        REQUIRE(texts.size() == 1);
        const std::string start = "sound " + BenchFolder() + "\\" + Utf8(L"\u8868\u8868");
        CHECK(texts[0].rfind(start, 0) == 0);
        // The dots must follow a whole character, and the reason after the name must survive the
        // cut.
        CHECK(texts[0].find(Utf8(L"\u8868") + "...: no file under .wav .mp3 .ogg .tta .flac; no sound") !=
              std::string::npos);
        CHECK(texts[0].size() < 1100);
    }

    TEST_CASE(
        "BGA pictures and movies: the slot, the file found, and the loader, the placeholder or the graph's step") {
        RunCases("bga",
                 {
                     {"a picture found under .png",
                      [](const std::string& f) {
                          std::ofstream(f + "\\bga01.png") << "picture";
                          CallBgaLoader(Widen(f + "\\bga01.bmp"));
                      },
                      "bga {F}\\bga01.bmp: found bga01.png; host's loader: loaded"},
                     {"a missing picture", [](const std::string& f) { CallBgaLoader(Widen(f + "\\bga02.bmp")); },
                      "bga {F}\\bga02.bmp: no file under .bmp .rle .jpg .png .gif; black placeholder"},
                     {"a missing picture at a picture site",
                      [](const std::string& f) { CallPictureSite(Widen(f + "\\skin.bmp")); },
                      "surface {F}\\skin.bmp: no file under .bmp .rle .jpg .png .gif; failure to the host"},
                     {"a slot's picture",
                      [](const std::string& f) {
                          std::ofstream(f + "\\bga0z.jpg") << "picture";
                          // The slot is printed as two base-36 digits: 35 is 0 x 36 + 35, hence
                          // 0Z.
                          CallSlotLoad(35, Widen(f + "\\bga0z.bmp"));
                      },
                      "bga slot 0Z {F}\\bga0z.bmp: found bga0z.jpg; host's loader: loaded"},
                     {"a slot's movie",
                      [](const std::string& f) {
                          ResetScript();
                          CopyFileA(MovieFilePath("clip.avi").c_str(), (f + "\\bga01.avi").c_str(), FALSE);
                          CallSlotLoad(1, Widen(f + "\\bga01.mpg"));
                      },
                      "movie slot 01 {F}\\bga01.mpg: found bga01.avi; graph built; black placeholder"},
                     {"a movie whose graph fails",
                      [](const std::string& f) {
                          ResetScript();
                          Script().fail = "SetDDrawSurface";
                          CopyFileA(MovieFilePath("clip.avi").c_str(), (f + "\\bga02.avi").c_str(), FALSE);
                          CallSlotLoad(2, Widen(f + "\\bga02.mpg"));
                          // Clears the scripted failure again, so that it does not reach later
                          // movie loads.
                          ResetScript();
                      },
                      "movie slot 02 {F}\\bga02.mpg: found bga02.avi; failed at SetDDrawSurface 0x80004005; black "
                      "placeholder"},
                     {"a movie without the host's DirectDraw object",
                      [](const std::string& f) {
                          std::ofstream(f + "\\bga04.mp4") << "movie";
                          // Without the DirectDraw object the graph fails at its first need of it,
                          // and the black placeholder cannot be made either, so the line reports
                          // both.
                          DirectX().Hold(false, true);
                          CallSlotLoad(4, Widen(f + "\\bga04.mp4"));
                          // The scope is shared by the whole run, so the object must be back
                          // before the next load.
                          DirectX().Hold(true, true);
                      },
                      "movie slot 04 {F}\\bga04.mp4: found bga04.mp4; failed at mDDraw->InternalGetObject; the black "
                      "placeholder could not be made"},
                 });
    }

    // The media files are loaded where they lie, so the expected lines spell out their paths; only
    // the missing file uses the case's folder.
    TEST_CASE("pictures: the plug-in's PNG decode with its size, or the host's method with why") {
        // A cut in the image data still counts as the plug-in's decode, with the rows after the
        // error black, while a cut in the header passes the file to the host's method. The reason
        // in brackets is why the plug-in declined, and the code after it is what the host's method
        // returned. The huge PNG is declined by its stated size: 65536 x 65536 is 2^32 pixels, one
        // more than 32 bits can count.
        RunCases("picture",
                 {
                     {"a PNG", [](const std::string&) { LoadPicture(PictureMedia("rgb-123456.png")); },
                      "picture " + PictureMedia("rgb-123456.png") + ": plug-in decoded PNG, 1x1"},
                     {"a PNG cut short in its image data",
                      [](const std::string&) { LoadPicture(PictureMedia("cut-in-image.png")); },
                      "picture " + PictureMedia("cut-in-image.png") +
                          ": plug-in decoded PNG, 256x256, cut short: the rows after the error are black"},
                     {"a BMP under a .png name", [](const std::string&) { LoadPicture(PictureMedia("bmp-named.png")); },
                      "picture " + PictureMedia("bmp-named.png") + ": host's method (not a PNG): failed 0x800a0035"},
                     {"a PNG cut short in its header",
                      [](const std::string&) { LoadPicture(PictureMedia("cut-in-header.png")); },
                      "picture " + PictureMedia("cut-in-header.png") +
                          ": host's method (damaged PNG header, or too large for libpng): failed 0x800a0035"},
                     {"a PNG too large to map", [](const std::string&) { LoadPicture(PictureMedia("huge.png")); },
                      "picture " + PictureMedia("huge.png") +
                          ": host's method (PNG of 65536x65536, too large): failed 0x800a0035"},
                     {"a missing file", [](const std::string& f) { LoadPicture(f + "\\none.png"); },
                      "picture {F}\\none.png: host's method (the file does not open): failed 0x800a0035"},
                 });
    }
}
