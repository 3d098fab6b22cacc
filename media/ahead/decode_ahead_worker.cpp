#include "media/ahead/decode_ahead_worker.h"

#include <string>
#include <utility>

#include "media/ahead/decode_ahead.h"
#include "media/lookup/folder_snapshot.h"

namespace DecodeAhead {

bool ClaimNext(Batch& batch, const std::shared_ptr<Batch>& owner, Claim& claim) {
    for (std::size_t i = batch.next; i < batch.entries.size(); ++i) {
        if (batch.entries[i].state != State::queued) continue;
        batch.next = i + 1;
        batch.entries[i].state = State::opening;
        claim.batch = owner;
        claim.index = i;
        claim.control = batch.control;
        return true;
    }
    batch.next = batch.entries.size();
    return false;
}

namespace {

// Under the lock: the first queued entry of the oldest batch, now opening.
bool ClaimOldest(Pool& pool, Claim& claim) {
    DropExpired(pool, GetTickCount64());
    for (const std::shared_ptr<Batch>& batch : pool.batches) {
        if (batch->kind->OnWorkers() && ClaimNext(*batch, batch, claim)) return true;
    }
    return false;
}

// A decode's memory is admitted once its size is known: past the bound a
// worker waits for room, which the host's takes and the batches' expiry
// make. Called without the lock.
class PoolAdmission final : public Admission {
public:
    PoolAdmission(Pool& pool, const Claim& claim, bool onHost, std::size_t& admitted, FileStamp& stamp)
        : pool_(pool), claim_(claim), onHost_(onHost), admitted_(admitted), stamp_(stamp) {}

    void Stamp(std::uint64_t size, std::uint64_t writeTime) override {
        stamp_.size = size;
        stamp_.writeTime = writeTime;
        stamped_ = true;
    }
    bool Stamped() const { return stamped_; }

    bool Admit(std::size_t bytes) override {
        // A decode that owes its stamp and has none yet hands on nothing.
        if (claim_.batch->kind->StampsItsFile() && !stamped_) return false;
        Locked lock(pool_);
        Batch& batch = *claim_.batch;
        Entry& entry = batch.entries[claim_.index];
        for (;;) {
            // Before the checks: an expiry that drops this batch, or makes
            // room, wakes nobody while this thread holds the lock.
            const std::uint64_t now = GetTickCount64();
            DropExpired(pool_, now);
            // Taken back by the host's request, or gone with its batch.
            if (batch.dropped || entry.state != State::opening) return false;
            if (bytes > pool_.bound) return false;
            if (pool_.pendingBytes + bytes <= pool_.bound) {
                pool_.pendingBytes += bytes;
                admitted_ = bytes;
                entry.state = State::decoding;
                return true;
            }
            if (onHost_) return false;
            lock.Wait(UntilExpiry(pool_, now));
        }
    }

private:
    Pool& pool_;
    const Claim& claim_;
    bool onHost_;
    std::size_t& admitted_;
    FileStamp& stamp_;
    bool stamped_ = false;
};

// The host's own control words, back once its decode for the batch is over.
class KeptFpuControl {
public:
    KeptFpuControl() : kept_(CurrentFpuControl()) {}
    ~KeptFpuControl() { UseFpuControl(kept_); }
    KeptFpuControl(const KeptFpuControl&) = delete;
    KeptFpuControl& operator=(const KeptFpuControl&) = delete;

private:
    FpuControl kept_;
};

// Without the lock: the claimed file decoded as the hook would.
std::unique_ptr<Decoded> DecodeClaimed(Pool& pool, const Claim& claim, bool onHost, FileStamp& stamp,
                                       std::size_t& admitted) {
    try {
        // The names and the folder stay as the batch was made.
        std::string path;
        if (!JoinForListing(claim.batch->folder, claim.batch->entries[claim.index].name, path)) return nullptr;
        const Kind& kind = *claim.batch->kind;
        if (!kind.StampsItsFile() && !ReadStamp(path.c_str(), stamp)) return nullptr;
        const KeptFpuControl kept;
        UseFpuControl(claim.control);
        PoolAdmission admission(pool, claim, onHost, admitted, stamp);
        std::unique_ptr<Decoded> result = kind.Decode(path.c_str(), admission);
        if (kind.StampsItsFile() && !admission.Stamped()) return nullptr;
        return result;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

void Decode(Pool& pool, const Claim& claim, bool onHost) {
    std::unique_ptr<Decoded> result;
    FileStamp stamp;
    std::size_t admitted = 0;
    {
        const Unlocked unlocked(pool);
        result = DecodeClaimed(pool, claim, onHost, stamp, admitted);
    }
    Batch& batch = *claim.batch;
    Entry& entry = batch.entries[claim.index];
    const bool ours = !batch.dropped && (entry.state == State::opening || entry.state == State::decoding);
    if (ours && result != nullptr) {
        entry.result = std::move(result);
        entry.bytes = admitted;
        entry.stamp = stamp;
        entry.control = claim.control;
        entry.state = State::ready;
    } else {
        pool.pendingBytes -= admitted;
        if (ours) entry.state = State::failed;
    }
    Changed(pool);
}

namespace {

void RunWorker(Pool& pool) {
    Locked lock(pool);
    for (;;) {
        Claim claim;
        if (ClaimOldest(pool, claim)) {
            Decode(pool, claim, false);
            continue;
        }
        // Nothing left to decode. One worker stays while results wait, to
        // free what nobody asks for when its batch expires.
        if (!pool.keeper && HoldsReady(pool)) {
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

// The stack the executable's header reserves for its threads.
std::size_t HostStackReserve() {
    const auto* image = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
    if (image == nullptr) return kWorkerStackBytes;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image + dos->e_lfanew);
    const std::size_t reserve = nt->OptionalHeader.SizeOfStackReserve;
    return reserve != 0 ? reserve : kWorkerStackBytes;
}

bool StartWorker() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(&DecodeAheadWorker)), &module)) {
        return false;
    }
    HANDLE thread = CreateThread(nullptr, HostStackReserve(), &DecodeAheadWorker, module,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) {
        FreeLibrary(module);
        return false;
    }
    CloseHandle(thread);
    return true;
}

}  // namespace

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

}  // namespace DecodeAhead
