/*
 * Runs one named scenario per process. main picks it from the registry that static initializers
 * filled, lays out the host image, writes the ini file and installs the platform fakes; then the
 * host starts and the doctest suite of the same name runs. StartHost first keeps a copy of the
 * image, and the change queries compare the live image with that copy. The order in main matters,
 * because a scenario's prepare step may build on the image and the fakes already in place.
 */
#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest/doctest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "bench/bench.h"
#include "bench/bench_internal.h"
#include "bench/x86.h"

extern "C" __declspec(dllimport) char DummyMessage[];

namespace {

// A function-local static, because BENCH_SCENARIO registers from static initializers, which may
// run before this source's own globals are constructed.
std::vector<Scenario>& Registry() {
    static std::vector<Scenario> scenarios;
    return scenarios;
}

const Scenario* gCurrent = nullptr;
bool gStarted = false;
std::vector<std::string> gEvents;
std::vector<std::uint8_t> gSnapshot;

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
    std::fprintf(stderr, "hostbench: unhandled exception 0x%08lx at %p\n", info->ExceptionRecord->ExceptionCode,
                 info->ExceptionRecord->ExceptionAddress);
    std::fflush(stderr);
    ExitProcess(0xC0);
}

void WriteIni(const Scenario& scenario) {
    const std::string folder = BenchFolder() + "\\_zqnfiles";
    // RemoveDirectoryA removes only an empty folder, so the ini file goes first. Clearing both
    // keeps an earlier run's settings out of this one.
    DeleteFileA(IniPath().c_str());
    RemoveDirectoryA(folder.c_str());
    if (!scenario.iniFolder) return;
    CreateDirectoryA(folder.c_str(), nullptr);
    if (scenario.ini == nullptr) return;
    std::ofstream out(IniPath(), std::ios::binary);
    out << scenario.ini;
}

}  // namespace

int RegisterScenario(const Scenario& scenario) {
    Registry().push_back(scenario);
    return static_cast<int>(Registry().size());
}

const Scenario& CurrentScenario() { return *gCurrent; }
bool HostStarted() { return gStarted; }

void StartHost() {
    // The copy must be taken before the start changes anything. It spans 0x50e000 - 0x401000 =
    // 0x10d000 bytes, and another call replaces it.
    const std::uint8_t* image = HostPtr<std::uint8_t>(kImageBase);
    gSnapshot.assign(image, image + (kImageEnd - kImageBase));
    gStarted = true;
    BeginWriteTrace();
    // InvokeHost rather than CallHost, whose doctest checks need a running test case: main may
    // start the host before any test runs.
    InvokeHost({.target = HostProfile::hostStartupJump});
    EndWriteTrace();
}

void LogEvent(std::string event) { gEvents.push_back(std::move(event)); }
const std::vector<std::string>& Events() { return gEvents; }
void ClearEvents() { gEvents.clear(); }

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(value));
    return text;
}

std::uint8_t ReadByte(HostAddress address) { return *HostPtr<std::uint8_t>(address); }
std::uint32_t ReadDword(HostAddress address) {
    std::uint32_t value;
    std::memcpy(&value, HostPtr<void>(address), 4);
    return value;
}
std::vector<std::uint8_t> ReadBytes(HostAddress address, std::size_t count) {
    const std::uint8_t* p = HostPtr<std::uint8_t>(address);
    return {p, p + count};
}
void WriteHostBytes(HostAddress address, const std::vector<std::uint8_t>& bytes) {
    std::memcpy(HostPtr<void>(address), bytes.data(), bytes.size());
}
void WriteHostDword(HostAddress address, std::uint32_t value) { std::memcpy(HostPtr<void>(address), &value, 4); }

void InstallJump(HostAddress address, const void* function) {
    // The jump holds a displacement, not an absolute target, so encoding it needs the address
    // where it will stand.
    WriteHostBytes(address, X86::Jump(address, Address(function)));
    FlushInstructionCache(GetCurrentProcess(), HostPtr<void>(address), X86::kLength);
}

HostAddress RelativeTarget(HostAddress site) { return X86::RelativeTarget(site, HostPtr<std::uint8_t>(site)); }

std::vector<ImageChange> ImageChangesSinceStart() {
    std::vector<ImageChange> changes;
    const std::uint8_t* image = HostPtr<std::uint8_t>(kImageBase);
    // Before the first start the copy is empty and nothing is reported. A byte written and later
    // put back does not show either.
    for (std::size_t i = 0; i < gSnapshot.size(); ++i) {
        if (image[i] != gSnapshot[i])
            changes.push_back({kImageBase + static_cast<HostAddress>(i), gSnapshot[i], image[i]});
    }
    return changes;
}

// at() throws for an address outside the image, and for every address before the first start.
std::uint8_t ByteBeforeStart(HostAddress address) { return gSnapshot.at(address - kImageBase); }

HMODULE PluginModule() { return GetModuleHandleA("Tervanix.dll"); }

bool InPluginCode(HostAddress address) {
    const auto base = reinterpret_cast<std::uintptr_t>(PluginModule());
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    // The range is the whole mapped module, headers and data included, with the end exclusive.
    return address >= base && address < base + nt->OptionalHeader.SizeOfImage;
}

std::string BenchFolder() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    char* slash = std::strrchr(path, '\\');
    if (slash) *slash = 0;
    return path;
}

std::string IniPath() { return BenchFolder() + "\\_zqnfiles\\zqn_conf.ini"; }

// A missing file reads as an empty string; binary mode keeps line ends as they stand on disk.
std::string ReadIni() {
    std::ifstream in(IniPath(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int main(int argc, char** argv) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(ReportCrash);
    // Keeps the import that makes Windows load the plug-in.
    volatile char first = DummyMessage[0];
    (void)first;

    if (argc >= 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const Scenario& s : Registry()) std::printf("%s\n", s.name);
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: hostbench SCENARIO [doctest options] | --list\n");
        return 2;
    }
    // gCurrent points into the registry's vector, so no scenario may register after this: growth
    // would move the elements.
    for (const Scenario& s : Registry()) {
        if (std::strcmp(s.name, argv[1]) == 0) gCurrent = &s;
    }
    if (gCurrent == nullptr) {
        std::fprintf(stderr, "hostbench: no scenario named %s\n", argv[1]);
        return 2;
    }

    LayOutHostImage();
    WriteIni(*gCurrent);
    InstallPlatformFakes();
    if (gCurrent->pauseDown) SetKeyDown(VK_PAUSE, true);
    if (gCurrent->prepare) gCurrent->prepare();
    if (gCurrent->startBeforeTests) {
        StartHost();
        // Pause is down for this start alone. With startBeforeTests false, main leaves it down for
        // the test that calls StartHost.
        SetKeyDown(VK_PAUSE, false);
    }

    doctest::Context context;
    std::string suiteFilter = gCurrent->name;
    context.setOption("test-suite", suiteFilter.c_str());
    // Shifted by one, so that the scenario's name stands where doctest expects the program's name
    // and the options follow it.
    context.applyCommandLine(argc - 1, argv + 1);
    const int result = context.run();
    // TerminateProcess flushes no stdio buffers, so the end of the report could be lost without
    // these two calls.
    std::fflush(stdout);
    std::fflush(stderr);
    // The plug-in's patches stay for the life of the process, as in the host;
    // ending here skips library detach work (COM, DirectShow, the IME) that
    // can stall a Wine process on its way out under load.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(result));
    return result;
}
