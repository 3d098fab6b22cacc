// What the plug-in holds, watched from outside. Its own heap: its C runtime imports
// (malloc, calloc, realloc, free; operator new reaches malloc) are redirected
// while one PluginHeap lives, so that a test sees every block the plug-in and
// its libraries hold, on whichever thread, and can make one allocation fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class PluginHeap {
public:
    PluginHeap();
    ~PluginHeap();
    PluginHeap(const PluginHeap&) = delete;
    PluginHeap& operator=(const PluginHeap&) = delete;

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
};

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
    std::unique_ptr<class ScopedImport> import_;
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
