/*
 * Plugin gives HeapWatch a null handle, bench the process's own executable.
 */
#include "tests/perf/heap_meter.h"

MeteredScope::MeteredScope(MeteredModule module)
    : watch_(module == MeteredModule::plugin ? nullptr : GetModuleHandleA(nullptr)) {}

std::size_t MeteredScope::peak() const { return watch_.PeakBytes(); }
