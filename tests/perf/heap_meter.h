// Live and peak heap bytes of one module, counted through its C runtime
// import cells while armed: how much memory a decode needs on its way. The
// plug-in's decode-ahead workers allocate beside the host's thread, so the
// counts are atomic.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>

struct HeapMeter {
    std::atomic<std::size_t> live{0};
    std::atomic<std::size_t> peak{0};
    std::atomic<bool> armed{false};
};

enum class MeteredModule { plugin, bench };

// Routes the module's malloc, calloc, realloc and free through the meter.
void InstallHeapMeter(MeteredModule module);
HeapMeter& Meter(MeteredModule module);

// Arms the meter from zero for one scope; peak() is what the scope needed.
class MeteredScope {
public:
    explicit MeteredScope(MeteredModule module);
    ~MeteredScope();
    std::size_t peak() const;

private:
    HeapMeter& meter_;
};
