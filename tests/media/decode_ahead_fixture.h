// What the decode-ahead tests watch: the plug-in's file reads on every
// thread, the process's threads, and a chart folder the lookup keeps a
// listing of.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/sound_buffer_desc.h"
#include "tests/support/text.h"

class SoundBench;

// The plug-in's fopen, fclose, CreateFileA, CloseHandle and malloc (its
// import cells) while one lives:
// which files each thread opened, and an allocation of a worker that can be
// held back. Safe on any thread. `module`: another copy of the plug-in than
// the one Windows loaded for the bench; should it be unloaded while the watch
// lives, its cells go with it.
class WorkerWatch {
public:
    explicit WorkerWatch(HMODULE module = nullptr);
    ~WorkerWatch();
    WorkerWatch(const WorkerWatch&) = delete;
    WorkerWatch& operator=(const WorkerWatch&) = delete;

    // Files whose name (the last component, case ignored) is `name`, opened
    // and closed by other threads than the one that made the watch (the
    // host's), and opened by it.
    int OpenedByWorkers(const std::string& name) const;
    int ClosedByWorkers(const std::string& name) const;
    int OpenedByHost(const std::string& name) const;
    int OpensByWorkers() const;  // of any file
    // The next allocation of exactly `bytes` on another thread than the
    // host's (a worker's PCM block: its decode under way) sleeps `ms` first;
    // Stalling() tells that it has begun to.
    void StallWorkerAllocation(std::size_t bytes, DWORD ms);
    bool Stalling() const;
    // Every allocation of exactly `bytes` on another thread than the host's
    // waits until the host's thread has opened a file named `name` (at most
    // `ms`, a bound no run should meet: it is not how the test passes).
    void StallWorkersUntilHostOpens(std::size_t bytes, const std::string& name, DWORD ms);
    // Every allocation of exactly `bytes` on another thread than the host's
    // waits until ReleaseWorkers (at most `ms`, a bound no run should meet).
    void HoldWorkerAllocations(std::size_t bytes, DWORD ms);
    void ReleaseWorkers();
    int Stalls() const;  // allocations that began to stall
    // The stalled allocation has gone on: the decode is past it.
    bool StallEnded() const;
};

// The plug-in's threads get the stack they ask for, as under Windows, while
// one lives: Wine gives every thread a megabyte at least, so a thread that
// asked for less finds the rest taken up before its own routine runs.
class ReservedStacks {
public:
    ReservedStacks();
    ~ReservedStacks();
    ReservedStacks(const ReservedStacks&) = delete;
    ReservedStacks& operator=(const ReservedStacks&) = delete;
    // The reservation the last thread started asked for (0: none started).
    std::size_t Asked() const;
};

// The threads of this process now.
int ThreadCount();
// Waits (a few seconds at most) until no more threads run than `before`: the
// workers a load started have ended. Whether they did.
bool WorkersEnded(int before);
// Polls until `done` holds, for at most `ms`; whether it came to hold.
bool WaitFor(const std::function<bool()>& done, DWORD ms);

// The folder's last-write time an hour back (or `time`): a folder left alone
// since its last change, whose listing the lookup keeps. Returns the time set.
FILETIME SettleFolder(const std::wstring& folder, const FILETIME* time = nullptr);
// The folder's last-write time an hour ahead: written just now as far as the
// lookup can tell, however long the test takes, so that no listing is made
// of it and every lookup in it asks the file system.
void KeepUnlisted(const std::wstring& folder);

// One answer of the sound hook as the host sees it: what came back, the
// description as left, the PCM written and the name the host's loader got.
struct SoundAnswer {
    int kind = 0;  // 0 no result, 1 a buffer of the plug-in, 2 the host's loader
    std::vector<std::uint8_t> desc;
    std::vector<std::uint8_t> pcm;
    std::wstring hostLoaderName;
    bool operator==(const SoundAnswer&) const = default;
};
// The buffer size the answer's description asks for: a decode's PCM block.
std::uint32_t BufferBytes(const SoundAnswer& answer);

// The host's load of `name` with a description filled with a pattern first;
// the buffer is released as the host releases it.
SoundAnswer LoadSound(SoundBench& bench, const std::wstring& name);

// A new file of these bytes, named `name`, in a folder of its own that no
// listing stands for (dated an hour ahead): nothing found in it is decoded
// ahead. Its path.
std::string UnlistedFile(const char* name, const std::vector<std::uint8_t>& bytes);

// The answer of the decode on the host's thread alone for a file of these
// bytes: loaded from an UnlistedFile, so that nothing is decoded ahead.
SoundAnswer UnlistedAnswer(SoundBench& bench, const std::vector<std::uint8_t>& bytes);

// Answers kept between the "off" and "on" scenarios: blocks of bytes, each
// after its 32-bit length.
void PutBlock(std::vector<std::uint8_t>& out, const void* data, std::uint32_t bytes);
std::vector<std::uint8_t> TakeBlock(const std::vector<std::uint8_t>& in, std::size_t& at);

// A file of a chart's folder.
struct ChartFile {
    std::wstring name;
    std::vector<std::uint8_t> bytes;
};
// A new folder beside the bench holding these files, settled: its listing is
// kept, so that a keysound found in it starts decode-ahead.
std::wstring MakeChartFolder(const char* name, const std::vector<ChartFile>& files);

// A file's last-write time, set and read back; a folder's as a FILETIME.
std::uint64_t WriteTime(const std::wstring& path);
void SetWriteTime(const std::wstring& path, std::uint64_t time);
FILETIME FolderWriteTime(const std::wstring& folder);

// A file of a chart's folder rewritten after its decode ahead.
struct Rewrite {
    const char* what;
    std::wstring name;  // without its extension
    std::vector<std::uint8_t> before, after;
    bool sameTime;  // its write time put back
};
// Waits, bounded, until a worker has closed every one of `files` but `first`.
bool WorkersClosedAllBut(const WorkerWatch& watch, const std::vector<ChartFile>& files, const std::wstring& first);
// Each rewrite's file (its name and `extension`) given its `after` bytes in
// place, then the folder settled with its write time kept, so that it keeps
// its listing.
void RewriteInPlace(const std::wstring& folder, const std::vector<Rewrite>& rewrites, const wchar_t* extension);

// The process on the first `count` of its cores (all it has, if fewer) while
// it lives.
class FirstCores {
public:
    explicit FirstCores(int count);
    ~FirstCores();
    FirstCores(const FirstCores&) = delete;
    FirstCores& operator=(const FirstCores&) = delete;

private:
    DWORD_PTR cores_ = 0;
};

// The process on one of its cores while it lives.
class OneCore : public FirstCores {
public:
    OneCore() : FirstCores(1) {}
};

// A name in the file functions' code page (what WorkerWatch counts by).
