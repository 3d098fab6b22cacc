// The log never changes play: a log that cannot be made or written is let go,
// a full one stops with a last line, and with Log off the plug-in touches no
// log file at all.
#include <doctest/doctest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "bench/bench.h"
#include "host/plugin_log.h"
#include "tests/host/expected_patches.h"
#include "tests/log/log_reader.h"
#include "tests/media/sound_fakes.h"

namespace {

// A keysound that exists only as .ogg, loaded and decoded as without the log.
void CheckKeysoundPlays(const char* folderName) {
    const std::string folder = FreshFolder(folderName);
    WriteFileBytes(folder + "\\x.ogg", ReadFileBytes(SoundMedia("mono22k.ogg")));
    SoundBench bench;
    SoundBufferDesc desc{};
    FakeSoundBuffer* buffer = bench.directSound.BufferOf(bench.Load(Widen(folder + "\\x.wav"), desc));
    REQUIRE(buffer != nullptr);
    CHECK(bench.hostLoads.empty());
    CHECK(PcmDifference(buffer->written, ReadFileBytes(SoundMedia("mono22k.raw"))) == "");
    buffer->references = 0;
}

bool HostEntryRan() {
    for (const std::string& e : Events()) {
        if (e == "hostEntry") return true;
    }
    return false;
}

// --- a log folder the plug-in cannot write into ----------------------------------

void MakeLogAFolder() { CreateDirectoryA(LogPath().c_str(), nullptr); }

// --- a disk that stops taking writes ---------------------------------------------

int gWriteCalls = 0;
BOOL WINAPI RefusedWriteFile(HANDLE, LPCVOID, DWORD, LPDWORD written, LPOVERLAPPED) {
    ++gWriteCalls;
    if (written != nullptr) *written = 0;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}

// --- a patch window the system refuses -------------------------------------------

// Redirected by the scenario's preparation, for the whole run.
ScopedImport<decltype(&VirtualProtect)> gProtect;
BOOL WINAPI RefusingPatchWindow(LPVOID address, SIZE_T size, DWORD protection, PDWORD previous) {
    if (Address(address) != HostProfile::patchWindow.base) return gProtect.real()(address, size, protection, previous);
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}
void RefusePatchWindow() { (void)gProtect.Redirect("kernel32.dll", "VirtualProtect", &RefusingPatchWindow); }

// --- Log off: every file the plug-in creates, and every write -------------------

std::vector<std::string> gCreated;
int gWrites = 0;
ScopedImport<decltype(&CreateFileA)> gCreate;
ScopedImport<decltype(&WriteFile)> gWrite;

HANDLE WINAPI WatchedCreateFile(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE source) {
    gCreated.push_back(path != nullptr ? path : "(null)");
    return gCreate.real()(path, access, share, security, disposition, flags, source);
}
BOOL WINAPI WatchedWriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    ++gWrites;
    return gWrite.real()(file, data, size, written, overlapped);
}

void WatchFiles() {
    (void)gCreate.Redirect("kernel32.dll", "CreateFileA", &WatchedCreateFile);
    (void)gWrite.Redirect("kernel32.dll", "WriteFile", &WatchedWriteFile);
}

}  // namespace

BENCH_SCENARIO(log_unwritable, .ini = "[Tervanix]\r\nBGAMovie=1\r\nLog=1\r\n", .prepare = &MakeLogAFolder);
BENCH_SCENARIO(log_write_fails, .ini = "[Tervanix]\r\nLog=1\r\n");
BENCH_SCENARIO(log_size_bound, .ini = "[Tervanix]\r\nLog=1\r\n");
BENCH_SCENARIO(log_refused_window, .ini = "[Tervanix]\r\nBGAMovie=1\r\nLog=1\r\n", .prepare = &RefusePatchWindow);
BENCH_SCENARIO(log_off, .ini = "[Tervanix]\r\nBGAMovie=1\r\nLog=0\r\n", .prepare = &WatchFiles);

TEST_SUITE("log_unwritable") {
    TEST_CASE("a log that cannot be created changes nothing: the same patches, the start, the keysounds") {
        CheckPatchesWritten({PatchGroup::Always, PatchGroup::BGAMovie});
        CHECK(HostEntryRan());
        CheckKeysoundPlays("chart");
        // Still the folder that stood in its way.
        CHECK((GetFileAttributesA(LogPath().c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0);
    }
}

TEST_SUITE("log_write_fails") {
    TEST_CASE("a write that fails closes the log for good; the loads go on as without it") {
        REQUIRE(LogExists());
        const std::string before = LogBytes();
        {
            const ScopedImport<decltype(&WriteFile)> refused("kernel32.dll", "WriteFile", &RefusedWriteFile);
            CheckKeysoundPlays("first");
            CHECK(gWriteCalls == 1);
            CheckKeysoundPlays("second");
            CHECK(gWriteCalls == 1);
        }
        // Closed: a disk that takes writes again gets none.
        CheckKeysoundPlays("third");
        CHECK(LogBytes() == before);
    }
}

TEST_SUITE("log_size_bound") {
    TEST_CASE("the log stops at 4 MiB with a last line, whole lines only; the loads go on") {
        // Names too long to look up: each load is quick and leaves a long line.
        // Not under the bench's folder, whose length is the checkout's: the
        // lines, and so how many fit, are the same wherever the tests run.
        const std::string named = "C:\\" + std::string(900, 'k') + ".wav";
        SoundBench bench;
        SoundBufferDesc desc{};
        // Every line is longer than the name: this many fill the log.
        const std::size_t loads = PluginLog::kLimitBytes / named.size() + 100;
        for (std::size_t i = 0; i < loads; ++i) REQUIRE(bench.Load(Widen(named), desc) == nullptr);
        const std::string bytes = LogBytes();
        CHECK(bytes.size() <= PluginLog::kLimitBytes);
        CHECK(bytes.size() > PluginLog::kLimitBytes - 2000);
        const std::vector<std::string> texts = LogTexts();
        REQUIRE(texts.size() > 4000);
        CHECK(texts.back() == PluginLog::kStopLine);
        CHECK(texts[texts.size() - 2].rfind("sound ", 0) == 0);
        // Nothing more once it has stopped.
        CHECK(bench.Load(Widen(named), desc) == nullptr);
        CHECK(LogBytes() == bytes);
        CHECK(bench.hostLoads.empty());
    }
}

TEST_SUITE("log_refused_window") {
    TEST_CASE("a refused patch window is in the log, and no group is said to be written") {
        const std::vector<std::string> texts = LogTexts();
        REQUIRE(texts.size() == 4);
        CHECK(texts[1].rfind("options from ", 0) == 0);
        CHECK(texts[2] == "patch window refused by VirtualProtect: nothing patched, the player runs as it is");
        CHECK(texts[3] == "player starts");
        CHECK(ImageChangesSinceStart().empty());
    }
}

TEST_SUITE("log_off") {
    TEST_CASE("with Log=0 the plug-in creates no log and writes to no file, at the start or during loads") {
        CHECK(HostEntryRan());
        CheckPatchesWritten({PatchGroup::Always, PatchGroup::BGAMovie});
        CheckKeysoundPlays("chart");
        CHECK_FALSE(LogExists());
        for (const std::string& created : gCreated) CHECK(created.find("tervanix.log") == std::string::npos);
        CHECK(gWrites == 0);
    }
}
