// What the plug-in holds, watched from outside. A module's heap: its C runtime
// imports (malloc, calloc, realloc, free; operator new reaches malloc) are
// redirected while one HeapWatch lives, so that a test sees every block the
// module and its libraries hold, on whichever thread, and can make one
// allocation fail. The plug-in's heap, a copy's and the bench's own are
// watched alike, several at once: a later watch of the same module hands
// its calls on to the earlier one.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bench/bench.h"

class HeapWatch {
public:
    // `module`: null for the plug-in. `beforeMalloc`, when given, is called
    // with the size of every malloc before it is made, on the thread that
    // makes it, outside the watch's lock.
    explicit HeapWatch(HMODULE module = nullptr, std::function<void(std::size_t)> beforeMalloc = {});
    ~HeapWatch();
    HeapWatch(const HeapWatch&) = delete;
    HeapWatch& operator=(const HeapWatch&) = delete;

    // Of the blocks made since the watch began.
    std::size_t LiveBlocks() const;
    std::size_t LiveBytes() const;
    // The most LiveBytes has been since the watch began or the last ResetPeak.
    std::size_t PeakBytes() const;
    void ResetPeak();
    std::size_t Allocations() const;  // made since the watch began, failed ones included

    // The next allocation of exactly `size` bytes fails (returns null).
    void FailSize(std::size_t size);
    // Allocation number `ordinal` (1: the next one) fails.
    void FailOrdinal(std::size_t ordinal);
    void ClearFailure();
    bool Failed() const;  // the armed failure has happened

private:
    std::size_t slot_ = 0;
};

// The plug-in's own heap.
using PluginHeap = HeapWatch;

// The plug-in's clock (its GetTickCount64) stands still while one lives and
// moves only by Advance. What the plug-in keeps between loads (folder
// listings, decode-ahead batches) then expires when the test says so, not
// when a busy machine has taken two seconds over a load: a load's count of
// blocks is its own, whatever the machine.
class PluginClock {
public:
    PluginClock();
    ~PluginClock();
    PluginClock(const PluginClock&) = delete;
    PluginClock& operator=(const PluginClock&) = delete;
    void Advance(std::uint64_t ms);

private:
    std::unique_ptr<ScopedImport<ULONGLONG(WINAPI*)()>> import_;
};

// The DIB sections the plug-in makes (its CreateDIBSection import), of which
// LiveBitmaps() are not yet deleted, by the plug-in or by their picture.
class PluginBitmaps {
public:
    PluginBitmaps();
    ~PluginBitmaps();
    PluginBitmaps(const PluginBitmaps&) = delete;
    PluginBitmaps& operator=(const PluginBitmaps&) = delete;
    std::size_t LiveBitmaps() const;
    std::size_t Made() const;  // since the watch began
};

// The process as Task Manager counts it. Wine 8 answers GetGuiResources with
// 0, so there the plug-in's live bitmaps stand for its GDI objects.
struct ProcessCounters {
    std::size_t privateBytes;
    unsigned long handles;
    unsigned long gdiObjects;
};
ProcessCounters ReadProcessCounters();

// No one holds the file open any more: it opens without sharing.
bool FileClosed(const std::string& path);
