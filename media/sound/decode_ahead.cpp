#include "media/sound/decode_ahead.h"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <utility>

#include "media/sound/decode_ahead_candidates.h"
#include "media/sound/decode_ahead_pool.h"
#include "media/sound/decode_ahead_worker.h"
#include "media/sound/decode_arena.h"
#include "media/lookup/alternative_file.h"
#include "media/lookup/folder_snapshot.h"

namespace DecodeAhead {

namespace {

bool gEnabled = false;
// The listing the last request found nothing to decode ahead in (one core,
// or no other keysound): the rest of the chart's requests in that folder
// neither ask the system for its cores nor sort the listing again. Used on
// the host's thread only.
std::weak_ptr<const FolderListing> gDeclined;

}  // namespace

namespace {

void Take(Pool& pool, const FoundFile& found, DecodedPcm& pcm, bool& batchFound);
void Start(const FoundFile& found);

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

Request::Request(const FoundFile& found) noexcept {
    if (!gEnabled || found.listing == nullptr || found.folder.empty()) return;
    try {
        found_ = &found;
        if (gPool != nullptr) Take(*gPool, found, pcm_, batchFound_);
    } catch (...) {
        // Then the hook decodes it, as without decode-ahead.
        pcm_ = DecodedPcm{};
    }
}

Request::~Request() { Finish(false); }

void Request::Finish(bool decodable) noexcept {
    if (finished_ || found_ == nullptr) return;
    finished_ = true;
    if (!batchFound_ && decodable) {
        try {
            Start(*found_);
        } catch (...) {
            // No memory for a batch: the folder's keysounds load as without it.
        }
    }
    if (Pool* pool = gPool) {
        const Locked lock(*pool);
        for (const std::shared_ptr<Batch>& batch : pool->batches) {
            if (batch->listing == found_->listing) batch->lastUse = GetTickCount64();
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

void Take(Pool& pool, const FoundFile& found, DecodedPcm& pcm, bool& batchFound) {
    const FpuControl control = CurrentFpuControl();
    FileStamp decodedStamp;
    FpuControl decodedUnder;
    {
        Locked lock(pool);
        const std::uint64_t now = GetTickCount64();
        DropExpired(pool, now);
        pool.hostInside = true;
        const std::shared_ptr<Batch> batch = FindBatch(pool, found.listing, found.folder);
        if (batch == nullptr) return;
        batchFound = true;
        batch->lastUse = now;
        batch->control = control;
        const std::size_t index = FindEntry(*batch, found.name);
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
        // Every keysound of the folder had: the host's load of it is over,
        // and a keysound the chart names twice is not worth a new batch.
        if (--batch->untaken == 0) {
            gDeclined = batch->listing;
            Drop(pool, *batch);
            Erase(pool, *batch);
        }
        Changed(pool);
    }
    if (pcm.block == nullptr) return;
    FileStamp now;
    if (decodedUnder != control || !ReadStamp(found.path.c_str(), now) || now != decodedStamp) pcm = DecodedPcm{};
}

void Start(const FoundFile& found) {
    if (gDeclined.lock() == found.listing) return;
    gDeclined = found.listing;
    const std::size_t wanted = WorkersWanted();
    if (wanted == 0 || !DecodeArena::PerThread()) return;
    auto batch = std::make_shared<Batch>();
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
    gDeclined.reset();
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
