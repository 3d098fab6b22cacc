#include "media/sound/decode_ahead_worker.h"

#include <string>
#include <utility>

#include "media/lookup/folder_snapshot.h"
#include "media/sound/decode_ahead.h"
#include "media/sound/decode_arena.h"
#include "media/sound/sound_decode.h"

namespace DecodeAhead {

namespace {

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
        if (!JoinForListing(claim.batch->folder, claim.batch->entries[claim.index].name, path)) return false;
        if (!ReadStamp(path.c_str(), stamp)) return false;
        UseFpuControl(claim.control);
        // ov_open through ov_clear inside this thread's own arena.
        const DecodeArena arena;
        if (!arena.Ready()) return false;
        Admission admission(pool, claim, admitted);
        return DecodeSoundToMemory(path.c_str(), pcm, admission);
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
