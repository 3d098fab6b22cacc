#include "bench/plugin_watch.h"

#include <windows.h>

#include <doctest/doctest.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "bench/bench.h"
#include "host/srw_guard.h"

namespace {

using Malloc = void*(__cdecl*)(std::size_t);
using Calloc = void*(__cdecl*)(std::size_t, std::size_t);
using Realloc = void*(__cdecl*)(void*, std::size_t);
using Free = void(__cdecl*)(void*);

// The plug-in's decode-ahead workers allocate beside the host's thread:
// every count is kept under one lock.
struct HeapState {
    SRWLOCK lock = SRWLOCK_INIT;
    std::unordered_map<void*, std::size_t> live;
    std::size_t bytes = 0;
    std::size_t peakBytes = 0;
    std::size_t allocations = 0;
    std::size_t failSize = 0;
    std::size_t failOrdinal = 0;  // absolute, against allocations
    bool failed = false;
    // Last: they give the cells back before the counts go.
    ScopedImport<Malloc> mallocCell;
    ScopedImport<Calloc> callocCell;
    ScopedImport<Realloc> reallocCell;
    ScopedImport<Free> freeCell;
};
HeapState* gHeap = nullptr;

// Every count of the watch under its lock.
class WatchLock : public SrwGuard {
public:
    WatchLock() : SrwGuard(gHeap->lock) {}
};

bool ShouldFail(std::size_t size) {
    ++gHeap->allocations;
    if (gHeap->failed) return false;
    if ((gHeap->failSize != 0 && size == gHeap->failSize) || gHeap->allocations == gHeap->failOrdinal) {
        gHeap->failed = true;
        return true;
    }
    return false;
}

void Track(void* block, std::size_t size) {
    if (block == nullptr) return;
    gHeap->live[block] = size;
    gHeap->bytes += size;
    gHeap->peakBytes = std::max(gHeap->peakBytes, gHeap->bytes);
}

void Untrack(void* block) {
    if (block == nullptr) return;
    const auto it = gHeap->live.find(block);
    // Blocks made before the watch began are freed untracked.
    if (it == gHeap->live.end()) return;
    gHeap->bytes -= it->second;
    gHeap->live.erase(it);
}

// The real calls under the lock too: a block freed by one thread and made
// again by another must not be counted out of order.
void* __cdecl WatchedMalloc(std::size_t size) {
    const WatchLock lock;
    if (ShouldFail(size)) return nullptr;
    void* block = gHeap->mallocCell.real()(size);
    Track(block, size);
    return block;
}

void* __cdecl WatchedCalloc(std::size_t count, std::size_t size) {
    const WatchLock lock;
    if (ShouldFail(count * size)) return nullptr;
    void* block = gHeap->callocCell.real()(count, size);
    Track(block, count * size);
    return block;
}

void* __cdecl WatchedRealloc(void* block, std::size_t size) {
    if (block == nullptr) return WatchedMalloc(size);
    const WatchLock lock;
    if (size == 0) {
        Untrack(block);
        return gHeap->reallocCell.real()(block, 0);
    }
    if (ShouldFail(size)) return nullptr;  // the old block stays the caller's
    void* moved = gHeap->reallocCell.real()(block, size);
    if (moved != nullptr) {
        Untrack(block);
        Track(moved, size);
    }
    return moved;
}

void __cdecl WatchedFree(void* block) {
    const WatchLock lock;
    Untrack(block);
    gHeap->freeCell.real()(block);
}

}  // namespace

PluginHeap::PluginHeap() {
    REQUIRE(gHeap == nullptr);
    gHeap = new HeapState;
    gHeap->mallocCell.Redirect("msvcrt.dll", "malloc", &WatchedMalloc);
    gHeap->callocCell.Redirect("msvcrt.dll", "calloc", &WatchedCalloc);
    gHeap->reallocCell.Redirect("msvcrt.dll", "realloc", &WatchedRealloc);
    gHeap->freeCell.Redirect("msvcrt.dll", "free", &WatchedFree);
}

// The plug-in's workers must have ended by now: one inside a watched call
// would find the watch gone. Blocks still live are the plug-in's to free
// later, with the real free.
PluginHeap::~PluginHeap() {
    delete gHeap;
    gHeap = nullptr;
}

std::size_t PluginHeap::LiveBlocks() const {
    const WatchLock lock;
    return gHeap->live.size();
}
std::size_t PluginHeap::LiveBytes() const {
    const WatchLock lock;
    return gHeap->bytes;
}
std::size_t PluginHeap::PeakBytes() const {
    const WatchLock lock;
    return gHeap->peakBytes;
}
void PluginHeap::ResetPeak() {
    const WatchLock lock;
    gHeap->peakBytes = gHeap->bytes;
}
std::size_t PluginHeap::Allocations() const {
    const WatchLock lock;
    return gHeap->allocations;
}

void PluginHeap::FailSize(std::size_t size) {
    ClearFailure();
    const WatchLock lock;
    gHeap->failSize = size;
}

void PluginHeap::FailOrdinal(std::size_t ordinal) {
    ClearFailure();
    const WatchLock lock;
    gHeap->failOrdinal = gHeap->allocations + ordinal;
}

void PluginHeap::ClearFailure() {
    const WatchLock lock;
    gHeap->failSize = 0;
    gHeap->failOrdinal = 0;
    gHeap->failed = false;
}

bool PluginHeap::Failed() const { return gHeap->failed; }

namespace {

using CreateDib = HBITMAP(WINAPI*)(HDC, const BITMAPINFO*, UINT, void**, HANDLE, DWORD);
struct BitmapState {
    std::vector<HBITMAP> made;
    ScopedImport<CreateDib> createDib;
};
BitmapState* gBitmaps = nullptr;

HBITMAP WINAPI WatchedCreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                       DWORD offset) {
    HBITMAP bitmap = gBitmaps->createDib.real()(dc, info, usage, bits, section, offset);
    if (bitmap != nullptr) gBitmaps->made.push_back(bitmap);
    return bitmap;
}

}  // namespace

PluginBitmaps::PluginBitmaps() {
    REQUIRE(gBitmaps == nullptr);
    gBitmaps = new BitmapState;
    gBitmaps->createDib.Redirect("gdi32.dll", "CreateDIBSection", &WatchedCreateDIBSection);
}

PluginBitmaps::~PluginBitmaps() {
    delete gBitmaps;
    gBitmaps = nullptr;
}

// A deleted bitmap's handle may be handed out again for the next one, which
// the list then holds twice: each live handle counts once.
std::size_t PluginBitmaps::LiveBitmaps() const {
    std::vector<HBITMAP> live;
    for (HBITMAP b : gBitmaps->made) {
        if (GetObjectType(b) == OBJ_BITMAP && std::find(live.begin(), live.end(), b) == live.end()) live.push_back(b);
    }
    return live.size();
}

std::size_t PluginBitmaps::Made() const { return gBitmaps->made.size(); }

ProcessCounters ReadProcessCounters() {
    ProcessCounters counters{};
    MEMORY_BASIC_INFORMATION info;
    for (auto* p = static_cast<std::uint8_t*>(nullptr); VirtualQuery(p, &info, sizeof info) == sizeof info;
         p = static_cast<std::uint8_t*>(info.BaseAddress) + info.RegionSize) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) counters.privateBytes += info.RegionSize;
        if (reinterpret_cast<std::uintptr_t>(p) >= 0x7FFE0000) break;
    }
    // Wine answers GetProcessHandleCount with 0: the handle table is probed
    // instead. Wine gives out the lowest free slot first, so a test's handles
    // lie low.
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles) && handles != 0) {
        counters.handles = handles;
    } else {
        for (std::uintptr_t h = 4; h < 0x1000; h += 4) {
            DWORD flags;
            if (GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags)) ++counters.handles;
        }
    }
    counters.gdiObjects = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    return counters;
}

bool FileClosed(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}
