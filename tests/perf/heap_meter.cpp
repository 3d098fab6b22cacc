#include "tests/perf/heap_meter.h"

#include <doctest/doctest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "bench/bench.h"

namespace {

using Malloc = void*(__cdecl*)(std::size_t);
using Calloc = void*(__cdecl*)(std::size_t, std::size_t);
using Realloc = void*(__cdecl*)(void*, std::size_t);
using Free = void(__cdecl*)(void*);

// The blocks made within the scope, by address, in an open-addressed table
// that threads fill and empty with compare-and-swap. More blocks than a
// chart's load holds at once, with room to spare for the probes.
constexpr std::uintptr_t kFreed = 1;  // a slot a freed block left: a later block may take it

struct Slot {
    std::atomic<std::uintptr_t> block;
    std::atomic<std::size_t> bytes;
};

struct Meter {
    Slot* slots = nullptr;  // from VirtualAlloc: the module's own heap is the one metered
    std::atomic<std::size_t> live{0};
    std::atomic<std::size_t> peak{0};
    ScopedImport<Malloc> mallocCell;
    ScopedImport<Calloc> callocCell;
    ScopedImport<Realloc> reallocCell;
    ScopedImport<Free> freeCell;
};
// One for the process, never freed: a worker of the plug-in may still be
// inside a routine as the scope ends.
Meter* const gMeter = new Meter;
bool gMetering = false;

constexpr int kSlotBits = 19;
constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
// Fibonacci hashing: the product's top bits, which every bit of the address
// moves (blocks of pages share their low bits).
std::size_t First(std::uintptr_t block) {
    return static_cast<std::size_t>((std::uint32_t(block) * 2654435761u) >> (32 - kSlotBits));
}

// After the real call: the block is the caller's alone until it returns.
void Track(void* block, std::size_t bytes) {
    if (block == nullptr) return;
    const auto key = reinterpret_cast<std::uintptr_t>(block);
    for (std::size_t i = First(key), n = 0; n < kSlots; ++n, i = (i + 1) & (kSlots - 1)) {
        std::uintptr_t seen = gMeter->slots[i].block.load(std::memory_order_relaxed);
        if ((seen == 0 || seen == kFreed) && gMeter->slots[i].block.compare_exchange_strong(seen, key)) {
            gMeter->slots[i].bytes.store(bytes, std::memory_order_relaxed);
            const std::size_t live = gMeter->live.fetch_add(bytes) + bytes;
            std::size_t peak = gMeter->peak.load();
            while (live > peak && !gMeter->peak.compare_exchange_weak(peak, live)) {
            }
            return;
        }
    }
}

// Before the real call, so that a thread given the same address next finds
// it untracked. Blocks made before the scope are freed uncounted.
std::size_t Untrack(void* block) {
    if (block == nullptr) return 0;
    const auto key = reinterpret_cast<std::uintptr_t>(block);
    for (std::size_t i = First(key), n = 0; n < kSlots; ++n, i = (i + 1) & (kSlots - 1)) {
        const std::uintptr_t seen = gMeter->slots[i].block.load(std::memory_order_relaxed);
        if (seen == 0) return 0;
        if (seen != key) continue;
        const std::size_t bytes = gMeter->slots[i].bytes.load(std::memory_order_relaxed);
        gMeter->slots[i].block.store(kFreed);
        gMeter->live.fetch_sub(bytes);
        return bytes;
    }
    return 0;
}

void* __cdecl MeteredMalloc(std::size_t bytes) {
    void* block = gMeter->mallocCell.real()(bytes);
    Track(block, bytes);
    return block;
}

void* __cdecl MeteredCalloc(std::size_t count, std::size_t bytes) {
    void* block = gMeter->callocCell.real()(count, bytes);
    Track(block, count * bytes);
    return block;
}

void* __cdecl MeteredRealloc(void* block, std::size_t bytes) {
    if (block == nullptr) return MeteredMalloc(bytes);
    const std::size_t had = Untrack(block);
    void* moved = gMeter->reallocCell.real()(block, bytes);
    if (bytes == 0) return moved;
    // A failed realloc leaves the old block the caller's.
    Track(moved != nullptr ? moved : block, moved != nullptr ? bytes : had);
    return moved;
}

void __cdecl MeteredFree(void* block) {
    Untrack(block);
    gMeter->freeCell.real()(block);
}

}  // namespace

MeteredScope::MeteredScope(MeteredModule module) {
    REQUIRE_MESSAGE(!gMetering, "one metered scope at a time");
    gMetering = true;
    if (gMeter->slots == nullptr) {
        gMeter->slots =
            static_cast<Slot*>(VirtualAlloc(nullptr, kSlots * sizeof(Slot), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    }
    REQUIRE(gMeter->slots != nullptr);
    // Cleared before the scope's work begins: its first touch of each page
    // is not timed.
    std::memset(static_cast<void*>(gMeter->slots), 0, kSlots * sizeof(Slot));
    gMeter->live = 0;
    gMeter->peak = 0;
    const HMODULE watched = module == MeteredModule::plugin ? nullptr : GetModuleHandleA(nullptr);
    REQUIRE(gMeter->mallocCell.Redirect("msvcrt.dll", "malloc", &MeteredMalloc, watched));
    REQUIRE(gMeter->callocCell.Redirect("msvcrt.dll", "calloc", &MeteredCalloc, watched));
    REQUIRE(gMeter->reallocCell.Redirect("msvcrt.dll", "realloc", &MeteredRealloc, watched));
    REQUIRE(gMeter->freeCell.Redirect("msvcrt.dll", "free", &MeteredFree, watched));
}

MeteredScope::~MeteredScope() {
    gMeter->mallocCell.Restore();
    gMeter->callocCell.Restore();
    gMeter->reallocCell.Restore();
    gMeter->freeCell.Restore();
    gMetering = false;
}

std::size_t MeteredScope::peak() const { return gMeter->peak.load(); }
