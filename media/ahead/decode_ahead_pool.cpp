/*
 * Keeps the books of the shared pool: which batches stand, which results they hold and how many
 * bytes those count for. Requests and workers call the batch functions under the pool's lock, and
 * a batch leaves in two steps, Drop to free its results and then removal from the list. The
 * control word, file stamp and address space helpers touch no pool state and need no lock.
 */
#include "media/ahead/decode_ahead_pool.h"

#include <xmmintrin.h>

#include <algorithm>

#include "media/lookup/folder_snapshot.h"

namespace DecodeAhead {

namespace {

constexpr std::uint32_t kMxcsrFlags = 0x3F;  // sticky exception flags, not control

// Unused as long as its folder's listing would be (a listing the cache has
// dropped is made anew, and with it a new batch).
bool Expired(const Pool& pool, const Batch& batch, std::uint64_t now) {
    // Strictly more than kUnusedMs, which is why UntilExpiry adds 1 to the deadline.
    return !pool.hostInside && now - batch.lastUse > FolderSnapshots::kUnusedMs;
}

}  // namespace

Pool* gPool = nullptr;

FpuControl CurrentFpuControl() {
    FpuControl control;
    // Without the mask, flags raised by earlier arithmetic would make equal control settings
    // compare unequal.
    control.mxcsr = _mm_getcsr() & ~kMxcsrFlags;
    __asm__ volatile("fnstcw %0" : "=m"(control.x87));
    return control;
}

void UseFpuControl(const FpuControl& control) {
    _mm_setcsr(control.mxcsr);
    __asm__ volatile("fldcw %0" : : "m"(control.x87));
}

bool ReadStamp(const char* path, FileStamp& stamp) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
    stamp.size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    stamp.writeTime = (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
    return true;
}

std::size_t FreeAddressSpace() {
    std::size_t free = 0;
    MEMORY_BASIC_INFORMATION info;
    const char* at = nullptr;
    while (VirtualQuery(at, &info, sizeof info) == sizeof info) {
        if (info.State == MEM_FREE) free += info.RegionSize;
        const char* next = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
        // Stops when the next address wraps round at the top of the address space; otherwise the
        // walk would begin again.
        if (next <= at) break;
        at = next;
    }
    return free;
}

void Drop(Pool& pool, Batch& batch) {
    batch.dropped = true;
    for (Entry& e : batch.entries) {
        if (e.state == State::ready) {
            pool.pendingBytes -= e.bytes;
            e.bytes = 0;
            e.result.reset();
        }
        // An entry still being decoded keeps its state and its admitted bytes; its decoder sees
        // `dropped` and gives the bytes back itself.
        if (e.state != State::opening && e.state != State::decoding) e.state = State::taken;
    }
    batch.untaken = 0;
}

void Erase(Pool& pool, const Batch& batch) {
    const auto it = std::find_if(pool.batches.begin(), pool.batches.end(),
                                 [&](const std::shared_ptr<Batch>& b) { return b.get() == &batch; });
    if (it != pool.batches.end()) pool.batches.erase(it);
}

void DropExpired(Pool& pool, std::uint64_t now) {
    for (std::size_t i = 0; i < pool.batches.size();) {
        Batch& batch = *pool.batches[i];
        if (Expired(pool, batch, now)) {
            Drop(pool, batch);
            // The next batch moves into slot i, so i stays as it is.
            pool.batches.erase(pool.batches.begin() + static_cast<std::ptrdiff_t>(i));
            Changed(pool);
        } else {
            ++i;
        }
    }
}

DWORD UntilExpiry(const Pool& pool, std::uint64_t now) {
    if (pool.hostInside || pool.batches.empty()) return INFINITE;  // the host's next step wakes it
    std::uint64_t first = UINT64_MAX;
    for (const auto& batch : pool.batches) first = std::min(first, batch->lastUse + FolderSnapshots::kUnusedMs + 1);
    // Capped at a minute: with 90,000 ms to go it returns 60,000, and the caller looks again after
    // waking. A deadline already reached gives 1.
    return first > now ? static_cast<DWORD>(std::min<std::uint64_t>(first - now, 60'000)) : 1;
}

bool HoldsReady(const Pool& pool) {
    for (const auto& batch : pool.batches) {
        for (const Entry& e : batch->entries) {
            if (e.state == State::ready) return true;
        }
    }
    return false;
}

std::shared_ptr<Batch> FindBatch(Pool& pool, const Kind& kind, const std::shared_ptr<const FolderListing>& listing,
                                 const std::wstring& folder) {
    for (const std::shared_ptr<Batch>& batch : pool.batches) {
        if (batch->kind != &kind) continue;
        if (batch->listing == listing) return batch;
        if (batch->folder == folder) {
            Drop(pool, *batch);
            // Erase invalidates the loop's iterators and the `batch` reference, so the function
            // must return without going on.
            Erase(pool, *batch);
            Changed(pool);
            return nullptr;
        }
    }
    return nullptr;
}

}  // namespace DecodeAhead
