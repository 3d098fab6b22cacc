// The state decode-ahead keeps between the host's thread and the workers:
// per folder and kind a batch of entries, each moving from queued to taken,
// all under one lock. Internal to media/ahead/.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/srw_guard.h"
#include "media/ahead/decode_ahead.h"

class FolderListing;

namespace DecodeAhead {

// libvorbis turns floats into samples with SSE2 conversions that round as
// MXCSR says, libpng's gamma tables come from the C runtime's pow, which may
// use the x87 unit: a worker decodes under the host thread's control words,
// so that its PCM and rows are the host's to the bit whatever the host has
// set.
struct FpuControl {
    std::uint32_t mxcsr = 0;
    std::uint16_t x87 = 0;
    bool operator==(const FpuControl&) const = default;
};

FpuControl CurrentFpuControl();
void UseFpuControl(const FpuControl& control);

// A file as its decode began: handed out only if it is still so.
struct FileStamp {
    std::uint64_t size = 0;
    std::uint64_t writeTime = 0;
    bool operator==(const FileStamp&) const = default;
};

bool ReadStamp(const char* path, FileStamp& stamp);

// An entry's states. Every move is made under the pool's lock:
//
//   queued    made so by Start (decode_ahead.cpp, the host's thread).
//   opening   from queued, by ClaimNext (decode_ahead_worker.cpp): a worker
//             claims it, or the host's thread while it waits in Take.
//   decoding  from opening, by PoolAdmission::Admit (decode_ahead_worker.cpp),
//             on the thread that claimed it, once its memory is admitted.
//   ready     from opening or decoding, by Decode (decode_ahead_worker.cpp),
//   failed    on the claiming thread: a result, or nothing to hand on. Only
//             while its batch stands: in a dropped batch the entry stays
//             opening or decoding, and nothing moves it again.
//   taken     by Take (decode_ahead.cpp, the host's thread) from any state
//             but decoding, which it never waits on in a dropped batch; by
//             Start for the file asked first; and by Drop
//             (decode_ahead_pool.cpp, any thread) from every state but
//             opening and decoding, ready results freed.
//
// Every way out of decoding, and every drop, wakes the pool's waiters
// (Changed): the host's thread waits in Take for nothing else.
enum class State : std::uint8_t {
    queued,    // waits for a worker
    opening,   // a worker opens it; the host may still take it back
    decoding,  // a worker decodes it into memory admitted to the pool
    ready,     // its result waits for the host
    failed,    // the worker had nothing to hand on: the host decodes it
    taken,     // the host has had it
};

struct Entry {
    std::wstring_view name;  // in the batch's listing
    State state = State::queued;
    FileStamp stamp;
    FpuControl control;     // what its decode ran under
    std::size_t bytes = 0;  // admitted to the pool for it, while decoding or ready
    std::unique_ptr<Decoded> result;
};

// One folder's files of one kind being decoded ahead, for one listing of it.
struct Batch {
    Kind* kind = nullptr;
    std::shared_ptr<const FolderListing> listing;  // holds the entries' names
    std::wstring folder;
    std::vector<Entry> entries;  // in the listing's order
    std::size_t next = 0;        // no entry before it is queued
    std::size_t untaken = 0;     // entries the host has not had yet
    std::uint64_t lastUse = 0;
    FpuControl control;  // the host thread's, at its last request
    bool dropped = false;
};

struct Pool {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
    std::vector<std::shared_ptr<Batch>> batches;  // oldest first
    std::size_t pendingBytes = 0;  // admitted to decodes under way and held by ready entries, of every kind
    std::size_t bound = 0;
    std::size_t wanted = 0;   // workers, as the last batch found the process
    std::size_t workers = 0;  // started and not yet ended
    bool keeper = false;      // a worker stays to free results nobody asks for
    bool hostInside = false;  // a host request is under way: no batch expires
};

// Made with the first batch; freed only with the library, never at process
// exit, when a worker the system ended may have held its lock.
extern Pool* gPool;

// The pool's one lock, held for a scope; Wait lets it go until the pool changes.
class Locked : public SrwGuard {
public:
    explicit Locked(Pool& pool) : SrwGuard(pool.lock), pool_(pool) {}
    void Wait(DWORD ms) { SrwGuard::Wait(pool_.changed, ms); }

private:
    Pool& pool_;
};

// The lock let go for a while by its holder.
class Unlocked : public SrwRelease {
public:
    explicit Unlocked(Pool& pool) : SrwRelease(pool.lock) {}
};

inline void Changed(Pool& pool) { WakeAllConditionVariable(&pool.changed); }

// The address space no region takes: what the pool's PCM may have a quarter of.
std::size_t FreeAddressSpace();

// Under the lock, all of them.
// The batch's results go at once; a worker still in it sees it dropped.
void Drop(Pool& pool, Batch& batch);
void Erase(Pool& pool, const Batch& batch);
void DropExpired(Pool& pool, std::uint64_t now);
// How long a worker with nothing to do may wait before a batch can expire.
DWORD UntilExpiry(const Pool& pool, std::uint64_t now);
bool HoldsReady(const Pool& pool);
// The batch of this kind and listing; a batch of the same kind and folder
// made from an older listing goes.
std::shared_ptr<Batch> FindBatch(Pool& pool, const Kind& kind, const std::shared_ptr<const FolderListing>& listing,
                                 const std::wstring& folder);

}  // namespace DecodeAhead
