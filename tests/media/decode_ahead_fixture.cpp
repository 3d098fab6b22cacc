#include "tests/media/decode_ahead_fixture.h"

#include <doctest/doctest.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "bench/bench.h"
#include "tests/media/sound_fakes.h"

namespace {

using Fopen = FILE*(__cdecl*)(const char*, const char*);
using Fclose = int(__cdecl*)(FILE*);
using Malloc = void*(__cdecl*)(std::size_t);

struct OpenFile {
    std::string name;  // upper-cased last component
    bool worker;
};

struct WatchState {
    SRWLOCK lock = SRWLOCK_INIT;
    DWORD hostThread = 0;
    Fopen realFopen = nullptr;
    Fclose realFclose = nullptr;
    Malloc realMalloc = nullptr;
    std::map<FILE*, OpenFile> open;
    std::map<std::string, int> workerOpens, workerCloses, hostOpens;
    std::size_t stallBytes = 0;
    DWORD stallMs = 0;
    bool stalling = false;
};
WatchState* gWatch = nullptr;

class Locked {
public:
    Locked() { AcquireSRWLockExclusive(&gWatch->lock); }
    ~Locked() { ReleaseSRWLockExclusive(&gWatch->lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

std::string FileName(const char* path) {
    const char* slash = std::strrchr(path, '\\');
    std::string name = slash != nullptr ? slash + 1 : path;
    CharUpperBuffA(name.data(), static_cast<DWORD>(name.size()));
    return name;
}

FILE* __cdecl WatchedFopen(const char* path, const char* mode) {
    FILE* file = gWatch->realFopen(path, mode);
    if (file == nullptr) return file;
    const Locked lock;
    const bool worker = GetCurrentThreadId() != gWatch->hostThread;
    const std::string name = FileName(path);
    gWatch->open[file] = {name, worker};
    ++(worker ? gWatch->workerOpens : gWatch->hostOpens)[name];
    return file;
}

void* __cdecl WatchedMalloc(std::size_t bytes) {
    DWORD stall = 0;
    if (GetCurrentThreadId() != gWatch->hostThread) {
        const Locked lock;
        if (gWatch->stallBytes != 0 && bytes == gWatch->stallBytes) {
            stall = gWatch->stallMs;
            gWatch->stallBytes = 0;
            gWatch->stalling = true;
        }
    }
    if (stall != 0) Sleep(stall);
    return gWatch->realMalloc(bytes);
}

int __cdecl WatchedFclose(FILE* file) {
    {
        const Locked lock;
        const auto it = gWatch->open.find(file);
        if (it != gWatch->open.end()) {
            if (it->second.worker) ++gWatch->workerCloses[it->second.name];
            gWatch->open.erase(it);
        }
    }
    return gWatch->realFclose(file);
}

// As the heap watch does: the cell holds the runtime's routine until the
// watch's real one is known.
template <typename F>
void Redirect(const char* name, F& real, F replacement) {
    const void* runtime = reinterpret_cast<const void*>(GetProcAddress(GetModuleHandleA("msvcrt.dll"), name));
    void* previous = PatchPluginImport("msvcrt.dll", name, runtime);
    REQUIRE(previous != nullptr);
    real = reinterpret_cast<F>(previous);
    PatchPluginImport("msvcrt.dll", name, reinterpret_cast<const void*>(replacement));
}

int Count(const std::map<std::string, int>& counts, const std::string& name) {
    std::string upper = name;
    CharUpperBuffA(upper.data(), static_cast<DWORD>(upper.size()));
    const Locked lock;
    const auto it = counts.find(upper);
    return it != counts.end() ? it->second : 0;
}

}  // namespace

WorkerWatch::WorkerWatch() {
    REQUIRE(gWatch == nullptr);
    gWatch = new WatchState;
    gWatch->hostThread = GetCurrentThreadId();
    Redirect("fopen", gWatch->realFopen, &WatchedFopen);
    Redirect("fclose", gWatch->realFclose, &WatchedFclose);
    Redirect("malloc", gWatch->realMalloc, &WatchedMalloc);
}

// The plug-in's workers have ended by now (the tests wait for them).
WorkerWatch::~WorkerWatch() {
    PatchPluginImport("msvcrt.dll", "fopen", reinterpret_cast<const void*>(gWatch->realFopen));
    PatchPluginImport("msvcrt.dll", "fclose", reinterpret_cast<const void*>(gWatch->realFclose));
    PatchPluginImport("msvcrt.dll", "malloc", reinterpret_cast<const void*>(gWatch->realMalloc));
    delete gWatch;
    gWatch = nullptr;
}

int WorkerWatch::OpenedByWorkers(const std::string& name) const { return Count(gWatch->workerOpens, name); }
int WorkerWatch::ClosedByWorkers(const std::string& name) const { return Count(gWatch->workerCloses, name); }
int WorkerWatch::OpenedByHost(const std::string& name) const { return Count(gWatch->hostOpens, name); }

int WorkerWatch::OpensByWorkers() const {
    const Locked lock;
    int opens = 0;
    for (const auto& [name, n] : gWatch->workerOpens) opens += n;
    return opens;
}

void WorkerWatch::StallWorkerAllocation(std::size_t bytes, DWORD ms) {
    const Locked lock;
    gWatch->stallBytes = bytes;
    gWatch->stallMs = ms;
    gWatch->stalling = false;
}

bool WorkerWatch::Stalling() const {
    const Locked lock;
    return gWatch->stalling;
}

int ThreadCount() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    REQUIRE(snapshot != INVALID_HANDLE_VALUE);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int threads = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++threads;
    }
    CloseHandle(snapshot);
    return threads;
}

bool WaitFor(const std::function<bool()>& done, DWORD ms) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > ms) return false;
        Sleep(5);
    }
    return true;
}

FILETIME SettleFolder(const std::wstring& folder, const FILETIME* time) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
    t.QuadPart -= 3600ull * 10'000'000ull;
    const FILETIME past = time != nullptr ? *time : FILETIME{t.LowPart, t.HighPart};
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE dir = CreateFileW(folder.c_str(), FILE_WRITE_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    REQUIRE(dir != INVALID_HANDLE_VALUE);
    CHECK(SetFileTime(dir, nullptr, nullptr, &past));
    CloseHandle(dir);
    return past;
}

SoundAnswer LoadSound(SoundBench& bench, const std::wstring& name) {
    SoundBufferDesc desc;
    std::memset(&desc, 0x5A, sizeof desc);
    const std::size_t hostLoads = bench.hostLoads.size();
    void* result = bench.Load(name, desc);
    SoundAnswer answer;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&desc);
    answer.desc.assign(bytes, bytes + sizeof desc);
    if (FakeSoundBuffer* buffer = bench.directSound.BufferOf(result)) {
        answer.kind = 1;
        answer.pcm = buffer->written;
        CHECK(buffer->references == 1);
        buffer->references = 0;
    } else if (reinterpret_cast<std::uintptr_t>(result) == kHostLoaderResult) {
        answer.kind = 2;
        REQUIRE(bench.hostLoads.size() == hostLoads + 1);
        answer.hostLoaderName = bench.hostLoads.back().name;
    } else {
        CHECK(result == nullptr);
    }
    return answer;
}
