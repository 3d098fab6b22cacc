// A player whose bytes are not the supported build's where the build's facts
// state them (an edited executable, or another build that imports
// DummyMessage): nothing is written into it, the player is told so, and it
// starts without the plug-in's changes. One case for each kind of stated byte.
#include <doctest/doctest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/x86.h"
#include "plugin/installer.h"
#include "tests/host/expected_patches.h"
#include "tests/log/log_reader.h"
#include "tests/movie/debug_texts.h"

namespace HP = HostProfile;

namespace {

const std::wstring kNotice =
    L"\u3053\u306e\u30d7\u30ec\u30a4\u30e4\u30fc\u306f Tervanix \u304c\u5bfe\u5fdc\u3057\u3066\u3044\u308b\u30d3"
    L"\u30eb\u30c9\u3067\u306f\u306a\u3044\u305f\u3081\u3001Tervanix \u306b\u3088\u308b\u5909\u66f4\u306a\u3057"
    L"\u3067\u8d77\u52d5\u3057\u307e\u3059\u3002\r\n\r\n"
    L"This player build is not the one Tervanix supports, so it runs without Tervanix's changes.";

// One byte of the host image as a foreign build has it.
struct ForeignByte {
    const char* what;
    HostAddress address;
    std::uint8_t value;
    const char* logLine;  // the Installer's; none for the library entry's sites
};

std::string DebugText(HostAddress address) {
    return "player build not supported: host byte " + Hex(address) + " differs; nothing patched";
}

// The byte changed while the scope lives.
class ChangedByte {
public:
    explicit ChangedByte(const ForeignByte& change) : address_(change.address), was_(ReadByte(change.address)) {
        REQUIRE(was_ != change.value);
        WriteHostBytes(address_, {change.value});
    }
    ~ChangedByte() { WriteHostBytes(address_, {was_}); }
    ChangedByte(const ChangedByte&) = delete;
    ChangedByte& operator=(const ChangedByte&) = delete;

private:
    HostAddress address_;
    std::uint8_t was_;
};

// The start-up binding as the build ships it, while the scope lives; the
// library entry's patch of it comes back afterwards.
class ShippedStartup {
public:
    ShippedStartup() : jump_(ReadBytes(HP::hostStartupJump, 5)), name_(ReadBytes(HP::hostRuntimeImportName, 12)) {
        WriteHostBytes(HP::hostStartupJump, ShippedStartupJump());
        WriteHostBytes(HP::hostRuntimeImportName, ShippedRuntimeName());
    }
    ~ShippedStartup() {
        WriteHostBytes(HP::hostStartupJump, jump_);
        WriteHostBytes(HP::hostRuntimeImportName, name_);
    }
    ShippedStartup(const ShippedStartup&) = delete;
    ShippedStartup& operator=(const ShippedStartup&) = delete;

private:
    std::vector<std::uint8_t> jump_;
    std::vector<std::uint8_t> name_;
};

std::vector<std::uint8_t> StartupBytes() {
    std::vector<std::uint8_t> bytes = ReadBytes(HP::hostStartupJump, 5);
    const std::vector<std::uint8_t> name = ReadBytes(HP::hostRuntimeImportName, 12);
    bytes.insert(bytes.end(), name.begin(), name.end());
    return bytes;
}

const ForeignByte kInstallerSites[] = {
    {"the sound load's CALL of hostLoadSoundFile", HP::hostSoundLoadCall + 1, 0x10,
     "player build not supported: host byte 0x4deb8c differs; at 0x4deb8b expected E8 00 BA FF FF, found E8 10 BA "
     "FF FF; nothing patched, the player runs as it is"},
    // The options do not matter: all the build's stated bytes name it.
    {"the window restore's CALL, of an option that is off", HP::hostWindowRestoreCall, X86::kNop,
     "player build not supported: host byte 0x45a56b differs; at 0x45a56b expected E8 00 AF FE FF, found 90 00 AF "
     "FE FF; nothing patched, the player runs as it is"},
    // Its value is inferred (a row of kInferredSites); that a PUSH stands there is not.
    {"the sound cave's PUSH opcode", HP::hostSoundCavePush, X86::kNop,
     "player build not supported: host byte 0x4decb1 differs; at 0x4decb1 expected 68 D6 EC 4D 00, found 90 D6 EC "
     "4D 00; nothing patched, the player runs as it is"},
    {"hostBgaLoader's sixth prologue byte, which its detour's JMP leaves but its trampoline runs",
     HP::hostBgaLoader + 5, 0x20,
     "player build not supported: host byte 0x4c7a35 differs; at 0x4c7a30 expected 55 8B EC 83 EC 18, found 55 8B "
     "EC 83 EC 20; nothing patched, the player runs as it is"},
};

// Bytes the table infers from the routine a hook stands in for: a player
// that differs there is patched all the same, and says where.
const ForeignByte kInferredSites[] = {
    {"the value the sound cave's PUSH pushes", HP::hostSoundCavePush + 4, 0x01,
     "host site 0x4decb1 not as inferred: expected 68 D6 EC 4D 00, found 68 D6 EC 4D 01; patched all the same"},
    {"the routine the IME detach's first CALL reaches", HP::hostImeCallA + 1, 0xCF,
     "host site 0x4539ad not as inferred: expected E8 CE 13 FE FF, found E8 CF 13 FE FF; patched all the same"},
    {"the window procedure the movies' PUSH pushes", HP::hostWindowProcPush + 3, 0x47,
     "host site 0x484652 not as inferred: expected 68 30 4C 48 00, found 68 30 4C 47 00; patched all the same"},
};

const ForeignByte kLibraryEntrySites[] = {
    {"the start-up jump's opcode", HP::hostStartupJump, X86::kCall, nullptr},
    {"a letter of the runtime's name", HP::hostRuntimeImportName + 4, 'e', nullptr},
};

}  // namespace

BENCH_SCENARIO(foreign_host, .ini = "[Tervanix]\r\nLog=1\r\n", .startBeforeTests = false);

TEST_SUITE("foreign_host") {
    TEST_CASE(
        "an Installer's site differs: nothing written, the log, the debugger and the player told, hostEntry run") {
        for (const ForeignByte& change : kInstallerSites) {
            INFO(change.what);
            const ChangedByte changed(change);
            ClearEvents();
            ClearOwnerlessMessageBoxes();
            DebugTexts texts;
            StartHost();
            CHECK(ImageChangesSinceStart().empty());
            // No window opened, nothing flushed; the notice before the player.
            CHECK(Events() == std::vector<std::string>{"MessageBoxW", "hostEntry"});
            CHECK(texts.texts() == Texts{DebugText(change.address)});
            const std::vector<std::string> log = LogTexts();
            REQUIRE(log.size() >= 2);
            CHECK(log[log.size() - 2] == std::string(change.logLine));
            CHECK(log.back() == "player starts");
            REQUIRE(OwnerlessMessageBoxes().size() == 1);
            const MessageBoxSeen& box = OwnerlessMessageBoxes()[0];
            CHECK(box.caption == L"Tervanix");
            CHECK(box.text == kNotice);
            CHECK((box.type & MB_ICONMASK) == MB_ICONWARNING);
        }
    }

    TEST_CASE("a library entry's site differs: nothing written, the debugger told, and the host starts its own way") {
        // The library entry ran before the bench could change a byte; the
        // same code, as the bench's static copy, runs here on the host's
        // start-up bytes as shipped, with one changed.
        for (const ForeignByte& change : kLibraryEntrySites) {
            INFO(change.what);
            const ShippedStartup shipped;
            const ChangedByte changed(change);
            const std::vector<std::uint8_t> before = StartupBytes();
            ClearEvents();
            ClearOwnerlessMessageBoxes();
            {
                DebugTexts texts;
                PrePatch();
                CHECK(texts.texts() == Texts{DebugText(change.address)});
            }
            CHECK(StartupBytes() == before);
            // The jump, or the CALL it became, ends on the RET after it: the
            // host's own start, with no Installer.
            StartHost();
            CHECK(ImageChangesSinceStart().empty());
            CHECK(Events().empty());
            // A window shown under the loader's lock could hang the player.
            CHECK(OwnerlessMessageBoxes().empty());
        }
    }

    TEST_CASE("the runtime's name in other letters is the build's own: the library entry binds the start") {
        const ShippedStartup shipped;
        const char kUpper[] = "TERVANIX.DLL";
        WriteHostBytes(HP::hostRuntimeImportName, {std::begin(kUpper), std::end(kUpper) - 1});
        PrePatch();
        CHECK(ReadByte(HP::hostStartupJump) == X86::kJump);
        CHECK(RelativeTarget(HP::hostStartupJump) == Address(&Installer));
        const char kRuntime[] = "MSVBVM60.DLL";
        CHECK(ReadBytes(HP::hostRuntimeImportName, 12) ==
              std::vector<std::uint8_t>(std::begin(kRuntime), std::end(kRuntime) - 1));
    }
}

namespace {

// The patch sites as the build ships them, and the start-up jump as the
// library entry left it (into the Installer), while the scope lives; then the
// image as the last start left it goes, the library entry's binding stays.
class SitesAsShipped {
public:
    SitesAsShipped() : jump_(ReadBytes(HP::hostStartupJump, 5)), name_(ReadBytes(HP::hostRuntimeImportName, 12)) {
        LayBack();
    }
    ~SitesAsShipped() { LayBack(); }
    SitesAsShipped(const SitesAsShipped&) = delete;
    SitesAsShipped& operator=(const SitesAsShipped&) = delete;

private:
    void LayBack() const {
        LayHostBytesBack();
        WriteHostBytes(HP::hostStartupJump, jump_);
        WriteHostBytes(HP::hostRuntimeImportName, name_);
    }
    std::vector<std::uint8_t> jump_;
    std::vector<std::uint8_t> name_;
};

}  // namespace

// Every option on, so that the sites of each group are written.
BENCH_SCENARIO(inferred_host,
               .ini = "[Tervanix]\r\nCustomSpecifiedBMSPlay=1\r\nDisableIME=1\r\nWindowMemorize=1\r\nBGAMovie=1\r\n"
                      "MinimumComboEffect=1\r\nLog=1\r\n",
               .startBeforeTests = false);

TEST_SUITE("inferred_host") {
    TEST_CASE("an inferred operand differs: every group written as the table says, one line for the log and debugger") {
        for (const ForeignByte& change : kInferredSites) {
            INFO(change.what);
            const SitesAsShipped shipped;
            const ChangedByte changed(change);
            ClearEvents();
            ClearOwnerlessMessageBoxes();
            DebugTexts texts;
            StartHost();
            CheckPatchesWritten({PatchGroup::Always, PatchGroup::CustomSpecifiedBMSPlay, PatchGroup::DisableIME,
                                 PatchGroup::BGAMovie, PatchGroup::WindowMemorize, PatchGroup::MinimumComboEffect});
            CHECK(texts.texts() == Texts{change.logLine});
            const std::vector<std::string> log = LogTexts();
            CHECK(std::count(log.begin(), log.end(), std::string(change.logLine)) == 1);
            CHECK(!log.empty());
            if (!log.empty()) CHECK(log.back() == "player starts");
            CHECK(OwnerlessMessageBoxes().empty());
            CHECK(std::count(Events().begin(), Events().end(), "hostEntry") == 1);
        }
    }
}
