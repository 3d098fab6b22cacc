#include "bench/plugin_watch.h"

#include <windows.h>

#include <doctest/doctest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <new>
#include <utility>
#include <unordered_map>
#include <vector>

#include "bench/bench.h"
#include "host/srw_guard.h"

namespace {

using Malloc = void*(__cdecl*)(std::size_t);
using Calloc = void*(__cdecl*)(std::size_t, std::size_t);
using Realloc = void*(__cdecl*)(void*, std::size_t);
using Free = void(__cdecl*)(void*);

// The watch's own memory comes from the process heap: a watch of the
// bench's own module would otherwise reach itself.
template <typename T>
struct ProcessHeapAllocator {
    using value_type = T;
    ProcessHeapAllocator() = default;
    template <typename U>
    ProcessHeapAllocator(const ProcessHeapAllocator<U>&) {}
    T* allocate(std::size_t n) {
        void* block = HeapAlloc(GetProcessHeap(), 0, n * sizeof(T));
        if (block == nullptr) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t) { HeapFree(GetProcessHeap(), 0, block); }
    template <typename U>
    bool operator==(const ProcessHeapAllocator<U>&) const {
        return true;
    }
};

// The plug-in's decode-ahead workers allocate beside the host's thread:
// every count is kept under one lock.
struct HeapState {
    SRWLOCK lock = SRWLOCK_INIT;
    std::unordered_map<void*, std::size_t, std::hash<void*>, std::equal_to<void*>,
                       ProcessHeapAllocator<std::pair<void* const, std::size_t>>>
        live;
    std::size_t bytes = 0;
    std::size_t peakBytes = 0;
    std::size_t allocations = 0;
    std::size_t failSize = 0;
    std::size_t failOrdinal = 0;  // absolute, against allocations
    bool failed = false;
    std::function<void(std::size_t)> beforeMalloc;
    // Last: they give the cells back before the counts go.
    ScopedImport<Malloc> mallocCell;
    ScopedImport<Calloc> callocCell;
    ScopedImport<Realloc> reallocCell;
    ScopedImport<Free> freeCell;
};

// The watches that live, each reached by the routines of its slot.
constexpr std::size_t kWatches = 4;
HeapState* gHeaps[kWatches] = {};

bool ShouldFail(HeapState& heap, std::size_t size) {
    ++heap.allocations;
    if (heap.failed) return false;
    if ((heap.failSize != 0 && size == heap.failSize) || heap.allocations == heap.failOrdinal) {
        heap.failed = true;
        return true;
    }
    return false;
}

void Track(HeapState& heap, void* block, std::size_t size) {
    if (block == nullptr) return;
    heap.live[block] = size;
    heap.bytes += size;
    heap.peakBytes = std::max(heap.peakBytes, heap.bytes);
}

void Untrack(HeapState& heap, void* block) {
    if (block == nullptr) return;
    const auto it = heap.live.find(block);
    // Blocks made before the watch began are freed untracked.
    if (it == heap.live.end()) return;
    heap.bytes -= it->second;
    heap.live.erase(it);
}

// The real calls under the lock too: a block freed by one thread and made
// again by another must not be counted out of order.
void* WatchedMalloc(HeapState& heap, std::size_t size) {
    if (heap.beforeMalloc) heap.beforeMalloc(size);
    const SrwGuard lock(heap.lock);
    if (ShouldFail(heap, size)) return nullptr;
    void* block = heap.mallocCell.real()(size);
    Track(heap, block, size);
    return block;
}

void* WatchedCalloc(HeapState& heap, std::size_t count, std::size_t size) {
    const SrwGuard lock(heap.lock);
    if (ShouldFail(heap, count * size)) return nullptr;
    void* block = heap.callocCell.real()(count, size);
    Track(heap, block, count * size);
    return block;
}

void* WatchedRealloc(HeapState& heap, void* block, std::size_t size) {
    if (block == nullptr) return WatchedMalloc(heap, size);
    const SrwGuard lock(heap.lock);
    if (size == 0) {
        Untrack(heap, block);
        return heap.reallocCell.real()(block, 0);
    }
    if (ShouldFail(heap, size)) return nullptr;  // the old block stays the caller's
    void* moved = heap.reallocCell.real()(block, size);
    if (moved != nullptr) {
        Untrack(heap, block);
        Track(heap, moved, size);
    }
    return moved;
}

void WatchedFree(HeapState& heap, void* block) {
    const SrwGuard lock(heap.lock);
    Untrack(heap, block);
    heap.freeCell.real()(block);
}

template <std::size_t S>
void* __cdecl SlotMalloc(std::size_t size) {
    return WatchedMalloc(*gHeaps[S], size);
}
template <std::size_t S>
void* __cdecl SlotCalloc(std::size_t count, std::size_t size) {
    return WatchedCalloc(*gHeaps[S], count, size);
}
template <std::size_t S>
void* __cdecl SlotRealloc(void* block, std::size_t size) {
    return WatchedRealloc(*gHeaps[S], block, size);
}
template <std::size_t S>
void __cdecl SlotFree(void* block) {
    WatchedFree(*gHeaps[S], block);
}

struct SlotRoutines {
    Malloc malloc;
    Calloc calloc;
    Realloc realloc;
    Free free;
};

template <std::size_t... S>
constexpr std::array<SlotRoutines, kWatches> MakeSlotRoutines(std::index_sequence<S...>) {
    return {{{&SlotMalloc<S>, &SlotCalloc<S>, &SlotRealloc<S>, &SlotFree<S>}...}};
}
constexpr std::array<SlotRoutines, kWatches> kSlotRoutines = MakeSlotRoutines(std::make_index_sequence<kWatches>{});

}  // namespace

HeapWatch::HeapWatch(HMODULE module, std::function<void(std::size_t)> beforeMalloc) {
    slot_ = static_cast<std::size_t>(std::find(std::begin(gHeaps), std::end(gHeaps), nullptr) - std::begin(gHeaps));
    REQUIRE_MESSAGE(slot_ < kWatches, "more than " << kWatches << " heap watches at once");
    // Published before the cells change: the routines may be called at once.
    HeapState* heap = new HeapState;
    heap->beforeMalloc = std::move(beforeMalloc);
    gHeaps[slot_] = heap;
    const SlotRoutines& routines = kSlotRoutines[slot_];
    REQUIRE(heap->mallocCell.Redirect("msvcrt.dll", "malloc", routines.malloc, module));
    REQUIRE(heap->callocCell.Redirect("msvcrt.dll", "calloc", routines.calloc, module));
    REQUIRE(heap->reallocCell.Redirect("msvcrt.dll", "realloc", routines.realloc, module));
    REQUIRE(heap->freeCell.Redirect("msvcrt.dll", "free", routines.free, module));
}

// The plug-in's workers must have ended by now: one inside a watched call
// would find the watch gone. Blocks still live are the module's to free
// later, with the real free.
HeapWatch::~HeapWatch() {
    delete gHeaps[slot_];
    gHeaps[slot_] = nullptr;
}

std::size_t HeapWatch::LiveBlocks() const {
    const SrwGuard lock(gHeaps[slot_]->lock);
    return gHeaps[slot_]->live.size();
}
std::size_t HeapWatch::LiveBytes() const {
    const SrwGuard lock(gHeaps[slot_]->lock);
    return gHeaps[slot_]->bytes;
}
std::size_t HeapWatch::PeakBytes() const {
    const SrwGuard lock(gHeaps[slot_]->lock);
    return gHeaps[slot_]->peakBytes;
}
void HeapWatch::ResetPeak() {
    const SrwGuard lock(gHeaps[slot_]->lock);
    gHeaps[slot_]->peakBytes = gHeaps[slot_]->bytes;
}
std::size_t HeapWatch::Allocations() const {
    const SrwGuard lock(gHeaps[slot_]->lock);
    return gHeaps[slot_]->allocations;
}

void HeapWatch::FailSize(std::size_t size) {
    ClearFailure();
    const SrwGuard lock(gHeaps[slot_]->lock);
    gHeaps[slot_]->failSize = size;
}

void HeapWatch::FailOrdinal(std::size_t ordinal) {
    ClearFailure();
    const SrwGuard lock(gHeaps[slot_]->lock);
    gHeaps[slot_]->failOrdinal = gHeaps[slot_]->allocations + ordinal;
}

void HeapWatch::ClearFailure() {
    const SrwGuard lock(gHeaps[slot_]->lock);
    gHeaps[slot_]->failSize = 0;
    gHeaps[slot_]->failOrdinal = 0;
    gHeaps[slot_]->failed = false;
}

bool HeapWatch::Failed() const { return gHeaps[slot_]->failed; }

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
    REQUIRE(gBitmaps->createDib.Redirect("gdi32.dll", "CreateDIBSection", &WatchedCreateDIBSection));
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

namespace {
// Read by the plug-in's workers as well as the host's thread.
std::atomic<std::uint64_t> gStillTicks{0};
ULONGLONG WINAPI StillTickCount64() { return gStillTicks.load(); }
}  // namespace

PluginClock::PluginClock() {
    gStillTicks = GetTickCount64();
    import_ = std::make_unique<ScopedImport<ULONGLONG(WINAPI*)()>>("kernel32.dll", "GetTickCount64", &StillTickCount64);
}

PluginClock::~PluginClock() = default;

void PluginClock::Advance(std::uint64_t ms) { gStillTicks += ms; }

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
