#include "tests/perf/heap_meter.h"

#include "bench/bench.h"

namespace {

struct Runtime {
    void*(__cdecl* malloc)(std::size_t);
    void*(__cdecl* calloc)(std::size_t, std::size_t);
    void*(__cdecl* realloc)(void*, std::size_t);
    void(__cdecl* free)(void*);
    std::size_t(__cdecl* msize)(void*);
};

template <typename F>
F Proc(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The C runtime's own routines, which the metered ones forward to.
const Runtime& Real() {
    static const Runtime runtime = [] {
        HMODULE crt = GetModuleHandleA("msvcrt.dll");
        return Runtime{
            Proc<decltype(Runtime::malloc)>(crt, "malloc"),   Proc<decltype(Runtime::calloc)>(crt, "calloc"),
            Proc<decltype(Runtime::realloc)>(crt, "realloc"), Proc<decltype(Runtime::free)>(crt, "free"),
            Proc<decltype(Runtime::msize)>(crt, "_msize"),
        };
    }();
    return runtime;
}

HeapMeter gMeters[2];

// A block made before the meter was armed may be freed while it is: the live
// count then would go below zero and is held at zero.
template <MeteredModule M>
void Count(void* block, bool added) {
    HeapMeter& m = gMeters[static_cast<int>(M)];
    if (!m.armed.load(std::memory_order_relaxed) || block == nullptr) return;
    const std::size_t size = Real().msize(block);
    if (added) {
        const std::size_t live = m.live.fetch_add(size) + size;
        std::size_t peak = m.peak.load();
        while (live > peak && !m.peak.compare_exchange_weak(peak, live)) {
        }
    } else {
        std::size_t live = m.live.load();
        while (!m.live.compare_exchange_weak(live, live > size ? live - size : 0)) {
        }
    }
}

template <MeteredModule M>
void* __cdecl MeteredMalloc(std::size_t size) {
    void* block = Real().malloc(size);
    Count<M>(block, true);
    return block;
}
template <MeteredModule M>
void* __cdecl MeteredCalloc(std::size_t count, std::size_t size) {
    void* block = Real().calloc(count, size);
    Count<M>(block, true);
    return block;
}
template <MeteredModule M>
void* __cdecl MeteredRealloc(void* old, std::size_t size) {
    Count<M>(old, false);
    void* block = Real().realloc(old, size);
    Count<M>(block != nullptr ? block : (size != 0 ? old : nullptr), true);
    return block;
}
template <MeteredModule M>
void __cdecl MeteredFree(void* block) {
    Count<M>(block, false);
    Real().free(block);
}

template <MeteredModule M>
void Install(HMODULE module) {
    PatchModuleImport(module, "msvcrt.dll", "malloc", reinterpret_cast<const void*>(&MeteredMalloc<M>));
    PatchModuleImport(module, "msvcrt.dll", "calloc", reinterpret_cast<const void*>(&MeteredCalloc<M>));
    PatchModuleImport(module, "msvcrt.dll", "realloc", reinterpret_cast<const void*>(&MeteredRealloc<M>));
    PatchModuleImport(module, "msvcrt.dll", "free", reinterpret_cast<const void*>(&MeteredFree<M>));
}

}  // namespace

void InstallHeapMeter(MeteredModule module) {
    if (module == MeteredModule::plugin) Install<MeteredModule::plugin>(PluginModule());
    else Install<MeteredModule::bench>(GetModuleHandleA(nullptr));
}

HeapMeter& Meter(MeteredModule module) { return gMeters[static_cast<int>(module)]; }

MeteredScope::MeteredScope(MeteredModule module) : meter_(Meter(module)) {
    meter_.live = 0;
    meter_.peak = 0;
    meter_.armed = true;
}
MeteredScope::~MeteredScope() { meter_.armed = false; }
std::size_t MeteredScope::peak() const { return meter_.peak; }
