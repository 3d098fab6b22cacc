#include "media/ahead/decode_ahead.h"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <utility>

#include "media/ahead/decode_ahead_candidates.h"
#include "media/ahead/decode_ahead_pool.h"
#include "media/ahead/decode_ahead_worker.h"
#include "media/lookup/alternative_file.h"
#include "media/lookup/folder_snapshot.h"

namespace DecodeAhead {

namespace {

std::unique_ptr<Decoded> Take(Pool& pool, Kind& kind, const FoundFile& found, bool& batchFound);
void Start(Kind& kind, const FoundFile& found);

// FNV-1a over the UTF-16 units.
std::uint64_t FolderHash(const std::wstring& folder) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const wchar_t c : folder) hash = (hash ^ static_cast<std::uint16_t>(c)) * 0x100000001b3ull;
    return hash;
}

void Decline(Kind& kind, const std::shared_ptr<const FolderListing>& listing, const std::wstring& folder) {
    kind.declined = listing;
    kind.declinedFolder = FolderHash(folder);
    kind.declinedAt = GetTickCount64();
    kind.declinedForCores = false;
}

}  // namespace

bool Declined(Kind& kind, const std::wstring& folder) {
    const std::uint64_t hash = FolderHash(folder);
    const std::uint64_t now = GetTickCount64();
    if (kind.declinedFolder == hash && now - kind.declinedAt <= FolderSnapshots::kUnusedMs &&
        (kind.declinedForCores || !kind.declined.expired())) {
        return true;
    }
    // Asked once a listing's life while no batch was ever made: afterwards
    // the batches' own lookups ask for the cores.
    if (gPool != nullptr || WorkersWanted() != 0) return false;
    kind.declined.reset();
    kind.declinedFolder = hash;
    kind.declinedAt = now;
    kind.declinedForCores = true;
    return true;
}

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

Request::Request(const FoundFile& found, Kind& kind) noexcept {
    if (!kind.Enabled() || found.listing == nullptr || found.folder.empty()) return;
    try {
        found_ = &found;
        kind_ = &kind;
        if (gPool != nullptr) result_ = Take(*gPool, kind, found, batchFound_);
    } catch (...) {
        // Then the hook decodes it, as without decode-ahead.
        result_.reset();
    }
}

Request::~Request() { Finish(false); }

void Request::Finish(bool decodable) noexcept {
    if (finished_ || found_ == nullptr) return;
    finished_ = true;
    if (!batchFound_ && decodable) {
        try {
            Start(*kind_, *found_);
        } catch (...) {
            // No memory for a batch: the folder's files load as without it.
        }
    }
    if (Pool* pool = gPool) {
        const Locked lock(*pool);
        for (const std::shared_ptr<Batch>& batch : pool->batches) {
            if (batch->kind == kind_ && batch->listing == found_->listing) batch->lastUse = GetTickCount64();
        }
        pool->hostInside = false;
        Changed(*pool);
    }
}

void End() noexcept {
    Pool* pool = gPool;
    gPool = nullptr;
    // No worker can be left: each holds a reference on the library.
    if (pool != nullptr && pool->workers == 0) delete pool;
}

namespace {

std::unique_ptr<Decoded> Take(Pool& pool, Kind& kind, const FoundFile& found, bool& batchFound) {
    const FpuControl control = CurrentFpuControl();
    std::unique_ptr<Decoded> result;
    FileStamp decodedStamp;
    FpuControl decodedUnder;
    {
        Locked lock(pool);
        const std::uint64_t now = GetTickCount64();
        DropExpired(pool, now);
        pool.hostInside = true;
        const std::shared_ptr<Batch> batch = FindBatch(pool, kind, found.listing, found.folder);
        if (batch == nullptr) return nullptr;
        batchFound = true;
        batch->lastUse = now;
        batch->control = control;
        const std::size_t index = FindEntry(*batch, found.name);
        if (index == SIZE_MAX) return nullptr;
        Entry& entry = batch->entries[index];
        // A decode under way needs nothing from this thread: meanwhile it
        // decodes the batch's next queued file, as a worker would, and then
        // looks again. Its own file, if still queued, it decodes below.
        while (entry.state == State::decoding) {
            // A dropped batch's worker leaves its entry decoding: nothing
            // would end the wait. Expiry is held off while this request is
            // under way, but the wait does not lean on that: the hook
            // decodes the file itself.
            if (batch->dropped) return nullptr;
            Claim claim;
            if (ClaimNext(*batch, batch, claim)) {
                Decode(pool, claim, true);
            } else {
                lock.Wait(INFINITE);
            }
        }
        if (entry.state == State::taken) return nullptr;
        if (entry.state == State::ready) {
            result = std::move(entry.result);
            pool.pendingBytes -= entry.bytes;
            entry.bytes = 0;
            decodedStamp = entry.stamp;
            decodedUnder = entry.control;
        }
        // Queued, opening or failed: the hook decodes it, and a worker
        // opening it lets it go.
        entry.state = State::taken;
        // Every file of the batch had: the host's load of them is over, and
        // a file the chart names twice is not worth a new batch.
        if (--batch->untaken == 0) {
            Decline(kind, batch->listing, batch->folder);
            Drop(pool, *batch);
            Erase(pool, *batch);
        }
        Changed(pool);
    }
    if (result == nullptr) return nullptr;
    FileStamp now;
    if (decodedUnder != control || !ReadStamp(found.path.c_str(), now) || now != decodedStamp) return nullptr;
    return result;
}

void Start(Kind& kind, const FoundFile& found) {
    if (kind.declined.lock() == found.listing) return;
    Decline(kind, found.listing, found.folder);
    const std::size_t wanted = WorkersWanted();
    if (wanted == 0 || !kind.OnWorkers()) return;
    auto batch = std::make_shared<Batch>();
    batch->kind = &kind;
    batch->listing = found.listing;
    batch->folder = found.folder;
    batch->entries = Candidates(*found.listing, found.extensions);
    batch->untaken = batch->entries.size();
    const std::size_t asked = FindEntry(*batch, found.name);
    if (asked != SIZE_MAX) {
        batch->entries[asked].state = State::taken;
        --batch->untaken;
    }
    if (batch->untaken == 0) return;
    kind.declined.reset();
    kind.declinedFolder = 0;
    kind.declinedForCores = false;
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
