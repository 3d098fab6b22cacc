/*
 * Watches, from inside a test, what the plug-in's threads do with files and memory. Imports of the
 * watched module are redirected to wrappers that log opens and closes under one lock, split by
 * whether the calling thread is the one that made the watch. A hook on the module's mallocs can
 * park a worker in an allocation of a chosen size, which lets a test fix the order of events. The
 * remaining helpers build folders with chosen write times, turn a sound request into a comparable
 * answer, imitate smaller thread stacks, count threads and narrow the process's affinity. The
 * wrappers reach their state through globals, so one watch and one stack redirection may exist at
 * a time.
 */
#include "tests/media/decode_ahead_fixture.h"

#include <doctest/doctest.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "bench/bench.h"
#include "bench/plugin_watch.h"
#include "host/srw_guard.h"
#include "tests/media/sound_fakes.h"

namespace {

using Fopen = FILE*(__cdecl*)(const char*, const char*);
using Fclose = int(__cdecl*)(FILE*);
using CreateFileAFn = decltype(&CreateFileA);
using CloseHandleFn = decltype(&CloseHandle);

struct OpenFile {
    std::string name;  // upper-cased last component
    bool worker;
};

// The wrappers have no context argument and find this through gWatch. The lock guards the maps and
// the stall fields; the cells are set up in the constructor and read without it.
struct WatchState {
    SRWLOCK lock = SRWLOCK_INIT;
    HMODULE module = nullptr;
    DWORD hostThread = 0;
    // An entry goes when its file is closed, so a FILE* or HANDLE value the system hands out again
    // starts afresh.
    std::map<const void*, OpenFile> open;  // a FILE* or a file's HANDLE
    std::map<std::string, int> workerOpens, workerCloses, hostOpens;
    std::size_t stallBytes = 0;
    DWORD stallMs = 0;
    std::string hostOpenName;     // a worker's stall ends once the host's thread opens it
    bool held = false;            // a worker's stall ends at ReleaseWorkers
    // Manual-reset and never reset here: once set, later waits on it in the same watch return at
    // once.
    HANDLE hostOpened = nullptr;  // set by either
    int stalls = 0;
    bool stalling = false;
    bool stallEnded = false;
    // Last: they give the cells back before the rest goes.
    ScopedImport<Fopen> fopenCell;
    ScopedImport<Fclose> fcloseCell;
    ScopedImport<CreateFileAFn> createFileCell;
    ScopedImport<CloseHandleFn> closeHandleCell;
    std::unique_ptr<HeapWatch> heap;
};
WatchState* gWatch = nullptr;

// An SRW lock is not recursive: code that holds one of these must not call Count, Opened, Closed
// or anything else that takes it again.
class Locked : public SrwGuard {
public:
    Locked() : SrwGuard(gWatch->lock) {}
};

// In the ANSI code page, where the trail byte of a character may be a
// backslash's (code page 932).
std::string FileName(const char* path) {
    // A path "C:\songs\k01.ogg" gives "K01.OGG"; one without a backslash is kept whole. Upper case
    // lets the maps match names whatever case the caller used.
    const char* name = path;
    for (const char* c = path; *c != '\0'; c = CharNextA(c)) {
        if (*c == '\\') name = c + 1;
    }
    std::string upper = name;
    CharUpperBuffA(upper.data(), static_cast<DWORD>(upper.size()));
    return upper;
}

// Any thread but the one that made the watch counts as a worker, including a thread the test
// itself starts to make a request.
void Opened(const void* file, const char* path) {
    const Locked lock;
    const bool worker = GetCurrentThreadId() != gWatch->hostThread;
    const std::string name = FileName(path);
    gWatch->open[file] = {name, worker};
    ++(worker ? gWatch->workerOpens : gWatch->hostOpens)[name];
    if (!worker && name == gWatch->hostOpenName) SetEvent(gWatch->hostOpened);
}

// A worker's close of a file the watch saw opened is counted.
void Closed(const void* file) {
    const Locked lock;
    const auto it = gWatch->open.find(file);
    if (it == gWatch->open.end()) return;
    // Credited by who opened the file, as stored in the entry, whichever thread closes it.
    if (it->second.worker) ++gWatch->workerCloses[it->second.name];
    gWatch->open.erase(it);
}

// Logged after the real call, so that an open that failed is not counted.
FILE* __cdecl WatchedFopen(const char* path, const char* mode) {
    FILE* file = gWatch->fopenCell.real()(path, mode);
    if (file != nullptr) Opened(file, path);
    return file;
}

// The entry must go before the real close: afterwards another thread's fopen may get the same
// address, and its new entry would be the one erased. A close is therefore counted slightly before
// the file is really closed.
int __cdecl WatchedFclose(FILE* file) {
    Closed(file);
    return gWatch->fcloseCell.real()(file);
}

// The picture path opens its files through the system's own calls.
HANDLE WINAPI WatchedCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                 DWORD disposition, DWORD flags, HANDLE templateFile) {
    HANDLE file = gWatch->createFileCell.real()(path, access, share, security, disposition, flags, templateFile);
    if (file != INVALID_HANDLE_VALUE && path != nullptr) Opened(file, path);
    return file;
}

// The same order as in WatchedFclose, for the same reason. Handles of threads, events and the like
// come through here too; they have no entry and Closed ignores them.
BOOL WINAPI WatchedCloseHandle(HANDLE handle) {
    Closed(handle);
    return gWatch->closeHandleCell.real()(handle);
}

// Called before each of the module's mallocs, on the thread that makes it.
void StallWorker(std::size_t bytes) {
    DWORD stall = 0;
    bool untilHostOpens = false;
    if (GetCurrentThreadId() != gWatch->hostThread) {
        // Held for this block only. A wait with the lock held would block the host's thread in
        // Opened, which needs it to set the very event waited for.
        const Locked lock;
        if (gWatch->stallBytes != 0 && bytes == gWatch->stallBytes) {
            stall = gWatch->stallMs;
            untilHostOpens = !gWatch->hostOpenName.empty() || gWatch->held;
            // Held until the host's thread opens the file, or until the test
            // lets them go: every worker's allocation of that size.
            // Otherwise the next one alone.
            if (!untilHostOpens) gWatch->stallBytes = 0;
            ++gWatch->stalls;
            gWatch->stalling = true;
        }
    }
    if (untilHostOpens) {
        // The time is an upper limit: if the event is never set, the worker goes on after it.
        WaitForSingleObject(gWatch->hostOpened, stall);
    } else if (stall != 0) {
        Sleep(stall);
    } else {
        // The host's thread, and allocations of another size, leave here without marking a stall
        // as ended.
        return;
    }
    const Locked lock;
    // Set after a timeout as well as after a release, so it does not tell which of them ended the
    // stall.
    gWatch->stallEnded = true;
}

// The map comes by reference and is first read under the lock. A name never seen gives 0.
int Count(const std::map<std::string, int>& counts, const std::string& name) {
    std::string upper = name;
    CharUpperBuffA(upper.data(), static_cast<DWORD>(upper.size()));
    const Locked lock;
    const auto it = counts.find(upper);
    return it != counts.end() ? it->second : 0;
}

}  // namespace

// Must run on the thread that is to count as the host's. gWatch is filled in before the first
// Redirect, because a wrapper may be called as soon as its cell is changed.
WorkerWatch::WorkerWatch(HMODULE module) {
    REQUIRE(gWatch == nullptr);
    gWatch = new WatchState;
    gWatch->module = module != nullptr ? module : PluginModule();
    gWatch->hostThread = GetCurrentThreadId();
    gWatch->hostOpened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    REQUIRE(gWatch->fopenCell.Redirect("msvcrt.dll", "fopen", &WatchedFopen, gWatch->module));
    REQUIRE(gWatch->fcloseCell.Redirect("msvcrt.dll", "fclose", &WatchedFclose, gWatch->module));
    REQUIRE(gWatch->createFileCell.Redirect("kernel32.dll", "CreateFileA", &WatchedCreateFileA, gWatch->module));
    REQUIRE(gWatch->closeHandleCell.Redirect("kernel32.dll", "CloseHandle", &WatchedCloseHandle, gWatch->module));
    gWatch->heap = std::make_unique<HeapWatch>(gWatch->module, &StallWorker);
}

// The plug-in's workers have ended by now (the tests wait for them).
WorkerWatch::~WorkerWatch() {
    // Kept aside because the state that holds it is deleted first, which puts the import cells
    // back.
    HANDLE opened = gWatch->hostOpened;
    delete gWatch;
    gWatch = nullptr;
    CloseHandle(opened);
}

int WorkerWatch::OpenedByWorkers(const std::string& name) const { return Count(gWatch->workerOpens, name); }
int WorkerWatch::ClosedByWorkers(const std::string& name) const { return Count(gWatch->workerCloses, name); }
int WorkerWatch::OpenedByHost(const std::string& name) const { return Count(gWatch->hostOpens, name); }

// Counts opens, not files: one file opened twice adds two.
int WorkerWatch::OpensByWorkers() const {
    const Locked lock;
    int opens = 0;
    for (const auto& [name, n] : gWatch->workerOpens) opens += n;
    return opens;
}

// Stalls the next matching allocation alone, provided that neither a host file name nor a hold was
// set on this watch before; those settings are left as they are.
void WorkerWatch::StallWorkerAllocation(std::size_t bytes, DWORD ms) {
    const Locked lock;
    gWatch->stallBytes = bytes;
    gWatch->stallMs = ms;
    gWatch->stalling = false;
}

// Must be called before the host's thread opens the file, as an earlier open does not set the
// event. Every worker allocation of this size waits until then, or for ms at most.
void WorkerWatch::StallWorkersUntilHostOpens(std::size_t bytes, const std::string& name, DWORD ms) {
    std::string upper = name;
    CharUpperBuffA(upper.data(), static_cast<DWORD>(upper.size()));
    const Locked lock;
    gWatch->stallBytes = bytes;
    gWatch->stallMs = ms;
    gWatch->hostOpenName = upper;
    gWatch->stalling = false;
}

void WorkerWatch::HoldWorkerAllocations(std::size_t bytes, DWORD ms) {
    const Locked lock;
    gWatch->stallBytes = bytes;
    gWatch->stallMs = ms;
    // Without a name no open by the host's thread can end the hold; only ReleaseWorkers or the
    // time limit does.
    gWatch->hostOpenName.clear();
    gWatch->held = true;
    gWatch->stalling = false;
}

// Wakes all the workers waiting, and later allocations of that size are still counted as stalls
// but no longer wait.
void WorkerWatch::ReleaseWorkers() { SetEvent(gWatch->hostOpened); }

int WorkerWatch::Stalls() const {
    const Locked lock;
    return gWatch->stalls;
}

// Stays true after the stall is over, until another one is set up; StallEnded tells whether it has
// finished.
bool WorkerWatch::Stalling() const {
    const Locked lock;
    return gWatch->stalling;
}

bool WorkerWatch::StallEnded() const {
    const Locked lock;
    return gWatch->stallEnded;
}

namespace {

using CreateThreadFn = decltype(&CreateThread);
ScopedImport<CreateThreadFn>* gCreateThread = nullptr;
volatile std::size_t gAskedStack = 0;

// Allocated by the creating thread and freed by the new one, or by the creator if no thread came
// of it.
struct SizedStart {
    LPTHREAD_START_ROUTINE routine;
    void* parameter;
    std::size_t reserve;
};

// The pages above the thread's own routine, as Windows would have left them.
DWORD WINAPI StartOnReservedStack(void* start) {
    // Copied and freed before the routine runs, since a routine may end its thread without
    // returning here.
    const SizedStart s = *static_cast<SizedStart*>(start);
    delete static_cast<SizedStart*>(start);
    // The stack's reservation: the regions of one allocation around this frame.
    MEMORY_BASIC_INFORMATION stack;
    VirtualQuery(&stack, &stack, sizeof stack);
    const auto* base = static_cast<const char*>(stack.AllocationBase);
    const char* top = base;
    MEMORY_BASIC_INFORMATION region;
    // A stack is one allocation of several regions (reserved, guard, committed), so the walk goes
    // upwards until the allocation base changes.
    while (VirtualQuery(top, &region, sizeof region) == sizeof region && region.AllocationBase == base) {
        top = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    }
    const auto whole = static_cast<std::size_t>(top - base);
    // Uses up the surplus above the routine's frames. With 1,048,576 bytes reserved and 131,072
    // asked for, 917,504 are taken and about 131,072 remain below. A stack no larger than asked
    // for is left alone.
    if (whole > s.reserve) {
        volatile char* taken = static_cast<char*>(__builtin_alloca(whole - s.reserve));
        // The volatile write keeps the compiler from dropping the unused block.
        taken[0] = 0;
    }
    return s.routine(s.parameter);
}

HANDLE WINAPI ReservedCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T size, LPTHREAD_START_ROUTINE routine,
                                   LPVOID parameter, DWORD flags, LPDWORD id) {
    // Without the flag the size is what is committed first; the reservation
    // is then the executable's.
    std::size_t reserve = 0;
    if ((flags & STACK_SIZE_PARAM_IS_A_RESERVATION) != 0 && size != 0) {
        constexpr std::size_t kGranularity = 64 * 1024;
        // Rounds up to the 64 KB step: 100,000 bytes become 131,072.
        reserve = (size + kGranularity - 1) / kGranularity * kGranularity;
    }
    // Overwritten by each creation, with 0 for a thread that asked for no reservation, so Asked
    // tells of the latest one only.
    gAskedStack = reserve;
    if (reserve == 0) return gCreateThread->real()(security, size, routine, parameter, flags, id);
    auto* start = new SizedStart{routine, parameter, reserve};
    // Size 0 without the flag gives the executable's default stack, which StartOnReservedStack
    // then cuts down to the reservation.
    HANDLE thread = gCreateThread->real()(security, 0, &StartOnReservedStack, start,
                                          flags & ~DWORD{STACK_SIZE_PARAM_IS_A_RESERVATION}, id);
    if (thread == nullptr) delete start;
    return thread;
}

}  // namespace

ReservedStacks::ReservedStacks() {
    REQUIRE(gCreateThread == nullptr);
    gAskedStack = 0;
    gCreateThread = new ScopedImport<CreateThreadFn>;
    REQUIRE(gCreateThread->Redirect("kernel32.dll", "CreateThread", &ReservedCreateThread));
}

// The threads it started run on: only the plug-in's import goes back.
ReservedStacks::~ReservedStacks() {
    delete gCreateThread;
    gCreateThread = nullptr;
}

std::size_t ReservedStacks::Asked() const { return gAskedStack; }

int ThreadCount() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    REQUIRE(snapshot != INVALID_HANDLE_VALUE);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int threads = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // The snapshot holds the threads of every process, hence the filter. The calling thread is
        // counted too.
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++threads;
    }
    CloseHandle(snapshot);
    return threads;
}

// The count to compare with must be taken before the workers start. Only numbers are compared, not
// which threads they are.
bool WorkersEnded(int before) {
    return WaitFor([&] { return ThreadCount() <= before; }, 10'000);
}

bool WaitFor(const std::function<bool()>& done, DWORD ms) {
    const DWORD start = GetTickCount();
    while (!done()) {
        // The unsigned difference stays right when the tick count wraps. The condition is tested
        // before the time, so one that comes true during the last sleep still counts.
        if (GetTickCount() - start > ms) return false;
        Sleep(5);
    }
    return true;
}

// Sets the folder's write time to the given time, or to an hour ago (in units of 100 ns), and
// returns what it set. Call it after the last file is made, since adding a file moves the folder's
// time to now.
FILETIME SettleFolder(const std::wstring& folder, const FILETIME* time) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
    t.QuadPart -= 3600ull * 10'000'000ull;
    const FILETIME past = time != nullptr ? *time : FILETIME{t.LowPart, t.HighPart};
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // A directory can be opened as a handle only with FILE_FLAG_BACKUP_SEMANTICS.
    HANDLE dir = CreateFileW(folder.c_str(), FILE_WRITE_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    REQUIRE(dir != INVALID_HANDLE_VALUE);
    CHECK(SetFileTime(dir, nullptr, nullptr, &past));
    CloseHandle(dir);
    return past;
}

// The opposite of SettleFolder's default: the write time lies an hour ahead. It too must follow
// the last file written.
void KeepUnlisted(const std::wstring& folder) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER later{{now.dwLowDateTime, now.dwHighDateTime}};
    later.QuadPart += 3600ull * 10'000'000ull;
    const FILETIME future{later.LowPart, later.HighPart};
    SettleFolder(folder, &future);
}

SoundAnswer LoadSound(SoundBench& bench, const std::wstring& name) {
    SoundBufferDesc desc;
    // A fixed fill makes bytes the call leaves untouched equal in every answer, so that whole
    // descriptions can be compared.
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
        // The test stands in for the buffer's owner: it checks for exactly one reference, then
        // gives it up.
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

std::string UnlistedFile(const char* name, const std::vector<std::uint8_t>& bytes) {
    // Gives each call a folder of its own, so that no earlier answer for the same folder can play
    // a part.
    static int made = 0;
    const std::string folder = FreshFolder(("unlisted-" + std::to_string(++made)).c_str());
    WriteFileBytes(folder + "\\" + name, bytes);
    KeepUnlisted(Widen(folder));
    return folder + "\\" + name;
}

SoundAnswer UnlistedAnswer(SoundBench& bench, const std::vector<std::uint8_t>& bytes) {
    const std::string path = UnlistedFile("x.ogg", bytes);
    // Asks for "x.wav" where only "x.ogg" exists: the last four characters are swapped.
    return LoadSound(bench, Widen(path.substr(0, path.size() - 4) + ".wav"));
}

// Writes a 4-byte length in the machine's byte order, then the data: 3 bytes of data add 7 to out.
// An empty block is its length alone. TakeBlock reads the same layout.
void PutBlock(std::vector<std::uint8_t>& out, const void* data, std::uint32_t bytes) {
    const auto* size = reinterpret_cast<const std::uint8_t*>(&bytes);
    out.insert(out.end(), size, size + 4);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + bytes);
}

// Moves at past the block, so repeated calls read blocks in the order they were put. A length or
// block that runs past the end stops the test.
std::vector<std::uint8_t> TakeBlock(const std::vector<std::uint8_t>& in, std::size_t& at) {
    std::uint32_t bytes = 0;
    REQUIRE(at + 4 <= in.size());
    std::memcpy(&bytes, in.data() + at, 4);
    at += 4;
    REQUIRE(at + bytes <= in.size());
    std::vector<std::uint8_t> block(in.begin() + static_cast<std::ptrdiff_t>(at),
                                    in.begin() + static_cast<std::ptrdiff_t>(at + bytes));
    at += bytes;
    return block;
}

std::wstring MakeChartFolder(const char* name, const std::vector<ChartFile>& files) {
    const std::wstring folder = Widen(FreshFolder(name));
    for (const ChartFile& file : files) {
        // The wide call allows names outside the ANSI code page, and CREATE_NEW stops the test if
        // a name comes twice.
        HANDLE out =
            CreateFileW((folder + L"\\" + file.name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        REQUIRE_MESSAGE(out != INVALID_HANDLE_VALUE, Ansi(file.name));
        DWORD written = 0;
        CHECK(WriteFile(out, file.bytes.data(), static_cast<DWORD>(file.bytes.size()), &written, nullptr));
        CHECK(written == file.bytes.size());
        CloseHandle(out);
    }
    SettleFolder(folder);
    return folder;
}

// Meaningful for an answer of kind 1; otherwise the field may still hold the fill LoadSound put
// there.
std::uint32_t BufferBytes(const SoundAnswer& answer) {
    SoundBufferDesc desc;
    REQUIRE(answer.desc.size() == sizeof desc);
    std::memcpy(&desc, answer.desc.data(), sizeof desc);
    return desc.bufferBytes;
}

std::uint64_t WriteTime(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    REQUIRE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
    return (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
}

void SetWriteTime(const std::wstring& path, std::uint64_t time) {
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    REQUIRE(file != INVALID_HANDLE_VALUE);
    const FILETIME t{static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
    CHECK(SetFileTime(file, nullptr, nullptr, &t));
    CloseHandle(file);
}

FILETIME FolderWriteTime(const std::wstring& folder) {
    const std::uint64_t t = WriteTime(folder);
    return {static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

// The name in first is compared exactly, case included, and left out of the wait. The five seconds
// are for all the files together.
bool WorkersClosedAllBut(const WorkerWatch& watch, const std::vector<ChartFile>& files, const std::wstring& first) {
    return WaitFor(
        [&] {
            for (const ChartFile& f : files) {
                if (f.name != first && watch.ClosedByWorkers(Ansi(f.name)) == 0) return false;
            }
            return true;
        },
        5000);
}

void RewriteInPlace(const std::wstring& folder, const std::vector<Rewrite>& rewrites, const wchar_t* extension) {
    // Read before anything is written, so that the folder can be given its old time back at the
    // end and only the files differ.
    const FILETIME folderTime = FolderWriteTime(folder);
    for (const Rewrite& r : rewrites) {
        const std::wstring path = folder + L"\\" + r.name + extension;
        const std::uint64_t time = WriteTime(path);
        WriteFileBytes(Ansi(path), r.after);
        // 10,000,000 units of 100 ns: the file appears one second newer, unless the rewrite is to
        // keep its time.
        SetWriteTime(path, r.sameTime ? time : time + 10'000'000);
    }
    SettleFolder(folder, &folderTime);
}

FirstCores::FirstCores(int count) {
    DWORD_PTR system = 0;
    REQUIRE(GetProcessAffinityMask(GetCurrentProcess(), &cores_, &system));
    DWORD_PTR first = 0;
    // Takes the lowest set bit of left, then clears it. With cores 1101 and a count of 2 it picks
    // 0001 and 0100, giving 0101. If there are fewer cores than asked for, it takes them all.
    for (DWORD_PTR left = cores_; left != 0 && count-- > 0; left &= left - 1) first |= left & (~left + 1);
    REQUIRE(SetProcessAffinityMask(GetCurrentProcess(), first));
    DWORD_PTR now = 0;
    REQUIRE(GetProcessAffinityMask(GetCurrentProcess(), &now, &system));
    // Read back, so the test goes on only if the narrower mask is really in force.
    REQUIRE(now == first);
}

FirstCores::~FirstCores() { SetProcessAffinityMask(GetCurrentProcess(), cores_); }
