#include "media/decode_ahead.h"

#include <windows.h>
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "media/alternative_file.h"
#include "media/decode_arena.h"
#include "media/folder_snapshot.h"

namespace DecodeAhead {

namespace {

// libvorbis turns floats into samples with SSE2 conversions that round as
// MXCSR says, and the C runtime's maths may use the x87 unit: a worker
// decodes under the host thread's control words, so that its PCM is the
// host's to the bit whatever the host has set.
struct FpuControl {
    std::uint32_t mxcsr = 0;
    std::uint16_t x87 = 0;
    bool operator==(const FpuControl&) const = default;
};

constexpr std::uint32_t kMxcsrFlags = 0x3F;  // sticky exception flags, not control

FpuControl CurrentFpuControl() {
    FpuControl control;
    control.mxcsr = _mm_getcsr() & ~kMxcsrFlags;
    __asm__ volatile("fnstcw %0" : "=m"(control.x87));
    return control;
}

void UseFpuControl(const FpuControl& control) {
    _mm_setcsr(control.mxcsr);
    __asm__ volatile("fldcw %0" : : "m"(control.x87));
}

// A file as its decode began: handed out only if it is still so.
struct FileStamp {
    std::uint64_t size = 0;
    std::uint64_t writeTime = 0;
    bool operator==(const FileStamp&) const = default;
};

bool ReadStamp(const char* path, FileStamp& stamp) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
    stamp.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    stamp.writeTime = (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
    return true;
}

enum class State : std::uint8_t {
    queued,    // waits for a worker
    opening,   // a worker opens it; the host may still take it back
    decoding,  // a worker decodes it into memory admitted to the pool
    ready,     // its PCM waits for the host
    failed,    // the worker had nothing to hand on: the host decodes it
    taken,     // the host has had it
};

struct Entry {
    std::wstring_view name;  // in the batch's listing
    State state = State::queued;
    FileStamp stamp;
    FpuControl control;  // what its decode ran under
    DecodedPcm pcm;
};

// One folder's keysounds being decoded ahead, for one listing of it.
struct Batch {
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
    std::size_t pendingBytes = 0;                 // admitted to decodes under way and held by ready entries
    std::size_t bound = 0;
    std::size_t wanted = 0;   // workers, as the last batch found the process
    std::size_t workers = 0;  // started and not yet ended
    bool keeper = false;      // a worker stays to free PCM nobody asks for
    bool hostInside = false;  // a host request is under way: no batch expires
};

bool gEnabled = false;
// Made with the first batch; freed only with the library, never at process
// exit, when a worker the system ended may have held its lock.
Pool* gPool = nullptr;

class Locked {
public:
    explicit Locked(Pool& pool) : pool_(pool) { AcquireSRWLockExclusive(&pool_.lock); }
    ~Locked() { ReleaseSRWLockExclusive(&pool_.lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    void Wait(DWORD ms) { SleepConditionVariableSRW(&pool_.changed, &pool_.lock, ms, 0); }

private:
    Pool& pool_;
};

// The lock let go for a while by its holder.
class Unlocked {
public:
    explicit Unlocked(Pool& pool) : pool_(pool) { ReleaseSRWLockExclusive(&pool_.lock); }
    ~Unlocked() { AcquireSRWLockExclusive(&pool_.lock); }
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;

private:
    Pool& pool_;
};

void Changed(Pool& pool) { WakeAllConditionVariable(&pool.changed); }

// The entry of SoundExtensions that `extension` (with its dot) is, or -1.
int SoundExtensionIndex(std::wstring_view extension) {
    for (int i = 0; SoundExtensions[i] != nullptr; ++i) {
        const std::string_view entry(SoundExtensions[i]);
        if (entry.size() != extension.size()) continue;
        bool same = true;
        for (std::size_t c = 0; c < entry.size() && same; ++c) {
            wchar_t ours = extension[c];
            if (ours >= L'A' && ours <= L'Z') ours = static_cast<wchar_t>(ours - L'A' + L'a');
            same = ours == static_cast<wchar_t>(entry[c]);
        }
        if (same) return i;
    }
    return -1;
}

// For every base name in the folder under a sound extension, the file the
// lookup finds first: what the host may ask for. In the listing's order.
std::vector<Entry> Candidates(const FolderListing& listing) {
    struct Named {
        std::wstring_view base;
        int extension;
        std::size_t index;
    };
    std::vector<Named> named;
    for (std::size_t i = 0; i < listing.Count(); ++i) {
        if (listing.IsFolder(i)) continue;
        const std::wstring_view name = listing.Name(i);
        const std::size_t dot = name.rfind(L'.');
        if (dot == std::wstring_view::npos) continue;
        const int extension = SoundExtensionIndex(name.substr(dot));
        if (extension >= 0) named.push_back({name.substr(0, dot), extension, i});
    }
    std::sort(named.begin(), named.end(), [](const Named& a, const Named& b) {
        if (NameLess(a.base, b.base)) return true;
        if (NameLess(b.base, a.base)) return false;
        return a.extension < b.extension || (a.extension == b.extension && a.index < b.index);
    });
    std::vector<std::size_t> first;
    for (std::size_t i = 0; i < named.size(); ++i) {
        if (i == 0 || NameLess(named[i - 1].base, named[i].base)) first.push_back(named[i].index);
    }
    std::sort(first.begin(), first.end());
    std::vector<Entry> entries(first.size());
    for (std::size_t i = 0; i < first.size(); ++i) entries[i].name = listing.Name(first[i]);
    return entries;
}

std::size_t FindEntry(const Batch& batch, std::wstring_view name) {
    const auto it = std::lower_bound(batch.entries.begin(), batch.entries.end(), name,
                                     [](const Entry& e, std::wstring_view n) { return NameLess(e.name, n); });
    if (it == batch.entries.end() || NameLess(name, it->name)) return SIZE_MAX;
    return static_cast<std::size_t>(it - batch.entries.begin());
}

// The path the host's lookup would give for an entry, in the file functions'
// code page; false for a name that code page cannot spell (the host cannot
// name that file either).
bool AnsiPath(const std::wstring& folder, std::wstring_view name, std::string& path) {
    std::wstring wide = folder;
    wide.append(name);
    const UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    const bool utf8 = (codePage == CP_ACP ? GetACP() : GetOEMCP()) == CP_UTF8;
    BOOL lossy = FALSE;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    const int length = static_cast<int>(wide.size());
    const int n =
        WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr, utf8 ? nullptr : &lossy);
    if (n <= 0 || n >= MAX_PATH || lossy) return false;
    path.assign(static_cast<std::size_t>(n), '\0');
    return WideCharToMultiByte(codePage, flags, wide.data(), length, path.data(), n, nullptr, nullptr) == n;
}

// The address space no region takes: what the pool's PCM may have a quarter of.
std::size_t FreeAddressSpace() {
    std::size_t free = 0;
    MEMORY_BASIC_INFORMATION info;
    std::uintptr_t at = 0;
    while (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) == sizeof info) {
        if (info.State == MEM_FREE) free += info.RegionSize;
        const std::uintptr_t next = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return free;
}

// Under the lock. Its PCM goes at once; a worker still in it sees it dropped.
void Drop(Pool& pool, Batch& batch) {
    batch.dropped = true;
    for (Entry& e : batch.entries) {
        if (e.state == State::ready) {
            pool.pendingBytes -= e.pcm.size;
            e.pcm = DecodedPcm{};
        }
        if (e.state != State::opening && e.state != State::decoding) e.state = State::taken;
    }
    batch.untaken = 0;
}

void Erase(Pool& pool, const Batch& batch) {
    const auto it = std::find_if(pool.batches.begin(), pool.batches.end(),
                                 [&](const std::shared_ptr<Batch>& b) { return b.get() == &batch; });
    if (it != pool.batches.end()) pool.batches.erase(it);
}

// Unused as long as its folder's listing would be (a listing the cache has
// dropped is made anew, and with it a new batch).
bool Expired(const Pool& pool, const Batch& batch, std::uint64_t now) {
    return !pool.hostInside && now - batch.lastUse > FolderSnapshots::kUnusedMs;
}

void DropExpired(Pool& pool, std::uint64_t now) {
    for (std::size_t i = 0; i < pool.batches.size();) {
        Batch& batch = *pool.batches[i];
        if (Expired(pool, batch, now)) {
            Drop(pool, batch);
            pool.batches.erase(pool.batches.begin() + static_cast<std::ptrdiff_t>(i));
            Changed(pool);
        } else {
            ++i;
        }
    }
}

// How long a worker with nothing to do may wait before a batch can expire.
DWORD UntilExpiry(const Pool& pool, std::uint64_t now) {
    if (pool.hostInside || pool.batches.empty()) return INFINITE;  // the host's next step wakes it
    std::uint64_t first = UINT64_MAX;
    for (const auto& batch : pool.batches) first = std::min(first, batch->lastUse + FolderSnapshots::kUnusedMs + 1);
    return first > now ? static_cast<DWORD>(std::min<std::uint64_t>(first - now, 60'000)) : 1;
}

struct Claim {
    std::shared_ptr<Batch> batch;
    std::size_t index = 0;
    FpuControl control;
};

// Under the lock: the first queued entry of the oldest batch, now opening.
bool ClaimNext(Pool& pool, Claim& claim) {
    DropExpired(pool, GetTickCount64());
    for (const std::shared_ptr<Batch>& batch : pool.batches) {
        for (std::size_t i = batch->next; i < batch->entries.size(); ++i) {
            if (batch->entries[i].state != State::queued) continue;
            batch->next = i + 1;
            batch->entries[i].state = State::opening;
            claim.batch = batch;
            claim.index = i;
            claim.control = batch->control;
            return true;
        }
        batch->next = batch->entries.size();
    }
    return false;
}

// A decode's PCM is admitted once its size is known: past the bound the
// worker waits for room, which the host's takes and the batches' expiry
// make. Called without the lock.
class Admission final : public PcmAdmission {
public:
    Admission(Pool& pool, const Claim& claim, std::size_t& admitted)
        : pool_(pool), claim_(claim), admitted_(admitted) {}

    bool Admit(std::uint32_t bytes) override {
        Locked lock(pool_);
        Batch& batch = *claim_.batch;
        Entry& entry = batch.entries[claim_.index];
        for (;;) {
            // Taken back by the host's request, or gone with its batch.
            if (batch.dropped || entry.state != State::opening) return false;
            if (bytes > pool_.bound) return false;
            if (pool_.pendingBytes + bytes <= pool_.bound) {
                pool_.pendingBytes += bytes;
                admitted_ = bytes;
                entry.state = State::decoding;
                return true;
            }
            const std::uint64_t now = GetTickCount64();
            DropExpired(pool_, now);
            lock.Wait(UntilExpiry(pool_, now));
        }
    }

private:
    Pool& pool_;
    const Claim& claim_;
    std::size_t& admitted_;
};

// Without the lock: the claimed file decoded as the hook would, into `pcm`.
bool DecodeClaimed(Pool& pool, const Claim& claim, DecodedPcm& pcm, FileStamp& stamp, std::size_t& admitted) {
    try {
        // The names and the folder stay as the batch was made.
        std::string path;
        if (!AnsiPath(claim.batch->folder, claim.batch->entries[claim.index].name, path)) return false;
        if (!ReadStamp(path.c_str(), stamp)) return false;
        UseFpuControl(claim.control);
        // ov_open through ov_clear inside this thread's own arena.
        const DecodeArena arena;
        if (!arena.Ready()) return false;
        Admission admission(pool, claim, admitted);
        return DecodeOggToMemory(path.c_str(), pcm, admission);
    } catch (...) {
        return false;
    }
}

// Under the lock, which it lets go while it decodes.
void Decode(Pool& pool, const Claim& claim) {
    DecodedPcm pcm;
    FileStamp stamp;
    std::size_t admitted = 0;
    bool decoded = false;
    {
        const Unlocked unlocked(pool);
        decoded = DecodeClaimed(pool, claim, pcm, stamp, admitted);
    }
    Batch& batch = *claim.batch;
    Entry& entry = batch.entries[claim.index];
    const bool ours = !batch.dropped && (entry.state == State::opening || entry.state == State::decoding);
    if (ours && decoded) {
        entry.pcm = std::move(pcm);
        entry.stamp = stamp;
        entry.control = claim.control;
        entry.state = State::ready;
    } else {
        pool.pendingBytes -= admitted;
        if (ours) entry.state = State::failed;
    }
    Changed(pool);
}

bool HoldsReadyPcm(const Pool& pool) {
    for (const auto& batch : pool.batches) {
        for (const Entry& e : batch->entries) {
            if (e.state == State::ready) return true;
        }
    }
    return false;
}

void RunWorker(Pool& pool) {
    Locked lock(pool);
    for (;;) {
        Claim claim;
        if (ClaimNext(pool, claim)) {
            Decode(pool, claim);
            continue;
        }
        // Nothing left to decode. One worker stays while PCM waits, to free
        // what nobody asks for when its batch expires.
        if (!pool.keeper && HoldsReadyPcm(pool)) {
            pool.keeper = true;
            lock.Wait(UntilExpiry(pool, GetTickCount64()));
            pool.keeper = false;
            continue;
        }
        break;
    }
    --pool.workers;
    Changed(pool);
}

DWORD WINAPI DecodeAheadWorker(void* module) {
    RunWorker(*gPool);
    // The worker's reference on the library goes as it ends; the last one
    // may unload it.
    FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
}

bool StartWorker() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&DecodeAheadWorker)), &module)) {
        return false;
    }
    HANDLE thread =
        CreateThread(nullptr, kWorkerStackBytes, &DecodeAheadWorker, module, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        FreeLibrary(module);
        return false;
    }
    CloseHandle(thread);
    return true;
}

// Workers up to the number wanted, started without the lock.
void Spawn(Pool& pool) {
    std::size_t count = 0;
    {
        const Locked lock(pool);
        count = pool.wanted > pool.workers ? pool.wanted - pool.workers : 0;
        pool.workers += count;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (StartWorker()) continue;
        const Locked lock(pool);
        --pool.workers;
        Changed(pool);
    }
}

// Under the lock: the batch of this listing; a batch of the same folder made
// from an older listing goes.
std::shared_ptr<Batch> FindBatch(Pool& pool, const std::shared_ptr<const FolderListing>& listing,
                                 const std::wstring& folder) {
    for (const std::shared_ptr<Batch>& batch : pool.batches) {
        if (batch->listing == listing) return batch;
        if (batch->folder == folder) {
            Drop(pool, *batch);
            Erase(pool, *batch);
            Changed(pool);
            return nullptr;
        }
    }
    return nullptr;
}

}  // namespace

struct Request::Key {
    std::shared_ptr<const FolderListing> listing;
    std::wstring folder;
    std::wstring name;
    std::string path;
};

namespace {

void Take(Pool& pool, const Request::Key& key, DecodedPcm& pcm, bool& batchFound);
void Start(const Request::Key& key);

}  // namespace

void SetEnabled(bool on) { gEnabled = on; }

std::size_t WorkersWanted() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 0;
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const std::size_t cores = std::min<std::size_t>(static_cast<std::size_t>(std::popcount(process)),
                                                    static_cast<std::size_t>(info.dwNumberOfProcessors));
    return cores <= 1 ? 0 : std::min(cores - 1, kMaxWorkers);
}

Request::Request(const std::string& path, std::shared_ptr<const FolderListing> listing) noexcept {
    if (!gEnabled || listing == nullptr) return;
    try {
        auto key = std::make_unique<Key>();
        if (!SplitForListing(path, key->folder, key->name)) return;
        key->listing = std::move(listing);
        key->path = path;
        key_ = std::move(key);
        if (gPool != nullptr) Take(*gPool, *key_, pcm_, batchFound_);
    } catch (...) {
        // Then the hook decodes it, as without decode-ahead.
        pcm_ = DecodedPcm{};
    }
}

Request::~Request() { Finish(false); }

void Request::Finish(bool oggVorbis) noexcept {
    if (finished_ || key_ == nullptr) return;
    finished_ = true;
    if (!batchFound_ && oggVorbis) {
        try {
            Start(*key_);
        } catch (...) {
            // No memory for a batch: the folder's keysounds load as without it.
        }
    }
    if (Pool* pool = gPool) {
        const Locked lock(*pool);
        for (const std::shared_ptr<Batch>& batch : pool->batches) {
            if (batch->listing == key_->listing) batch->lastUse = GetTickCount64();
        }
        pool->hostInside = false;
        Changed(*pool);
    }
}

void End() noexcept {
    Pool* pool = gPool;
    gPool = nullptr;
    gEnabled = false;
    // No worker can be left: each holds a reference on the library.
    if (pool != nullptr && pool->workers == 0) delete pool;
}

namespace {

void Take(Pool& pool, const Request::Key& key, DecodedPcm& pcm, bool& batchFound) {
    const FpuControl control = CurrentFpuControl();
    FileStamp decodedStamp;
    FpuControl decodedUnder;
    {
        Locked lock(pool);
        const std::uint64_t now = GetTickCount64();
        DropExpired(pool, now);
        pool.hostInside = true;
        const std::shared_ptr<Batch> batch = FindBatch(pool, key.listing, key.folder);
        if (batch == nullptr) return;
        batchFound = true;
        batch->lastUse = now;
        batch->control = control;
        const std::size_t index = FindEntry(*batch, key.name);
        if (index == SIZE_MAX) return;
        Entry& entry = batch->entries[index];
        // A decode under way is waited for: it needs nothing from this thread.
        while (entry.state == State::decoding) lock.Wait(INFINITE);
        if (entry.state == State::taken) return;
        if (entry.state == State::ready) {
            pcm = std::move(entry.pcm);
            entry.pcm = DecodedPcm{};
            pool.pendingBytes -= pcm.size;
            decodedStamp = entry.stamp;
            decodedUnder = entry.control;
        }
        // Queued, opening or failed: the hook decodes it, and a worker
        // opening it lets it go.
        entry.state = State::taken;
        // Every keysound of the folder had: the host's load of it is over.
        if (--batch->untaken == 0) {
            Drop(pool, *batch);
            Erase(pool, *batch);
        }
        Changed(pool);
    }
    if (pcm.block == nullptr) return;
    FileStamp now;
    if (decodedUnder != control || !ReadStamp(key.path.c_str(), now) || now != decodedStamp) pcm = DecodedPcm{};
}

void Start(const Request::Key& key) {
    const std::size_t wanted = WorkersWanted();
    if (wanted == 0 || !DecodeArena::PerThread()) return;
    auto batch = std::make_shared<Batch>();
    batch->listing = key.listing;
    batch->folder = key.folder;
    batch->entries = Candidates(*key.listing);
    batch->untaken = batch->entries.size();
    const std::size_t asked = FindEntry(*batch, key.name);
    if (asked != SIZE_MAX) {
        batch->entries[asked].state = State::taken;
        --batch->untaken;
    }
    if (batch->untaken == 0) return;
    batch->control = CurrentFpuControl();
    const std::size_t bound = std::min(kMaxPendingBytes, FreeAddressSpace() / 4);
    if (gPool == nullptr) gPool = new Pool;
    Pool& pool = *gPool;
    {
        const Locked lock(pool);
        batch->lastUse = GetTickCount64();
        if (pool.batches.size() >= FolderSnapshots::kFolders) {
            Drop(pool, *pool.batches.front());
            pool.batches.erase(pool.batches.begin());
        }
        pool.batches.push_back(batch);
        pool.bound = bound;
        pool.wanted = wanted;
        Changed(pool);
    }
    Spawn(pool);
}

}  // namespace

}  // namespace DecodeAhead
