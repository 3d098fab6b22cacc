// Calls into the host: its runtime through the import cells, its routines at
// their addresses, and methods of its objects by slot. Host routines take
// stdcall arguments and keep EBX, ESI, EDI and EBP, so plain C++ function
// pointers of the right type reach them.
#pragma once

#include <cstdint>

#include "host/host_profile.h"

namespace HostRuntime {

// The cell is read at every call: the routine's address is the runtime's.
template <typename Fn>
inline Fn Cell(HostAddress cell) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the cell holds the routine's address as the runtime stored it
    return reinterpret_cast<Fn>(*HostPtr<std::uintptr_t>(cell));
}

inline void StrFromAnsi(void** destination, const char* countedAnsi) {
    Cell<void(__stdcall*)(void**, const char*)>(HostProfile::hostStrFromAnsi)(destination, countedAnsi);
}
inline void StrToAnsi(void** destination, void* hostString) {
    Cell<void(__stdcall*)(void**, void*)>(HostProfile::hostStrToAnsi)(destination, hostString);
}
// The one runtime routine that takes its argument in ECX: fastcall puts the
// first argument there and nothing on the stack.
inline void FreeStr(void** variable) { Cell<void(__fastcall*)(void**)>(HostProfile::hostFreeStr)(variable); }
inline void NewObject(const void* classRecord, void** objectVariable) {
    Cell<void(__stdcall*)(const void*, void**)>(HostProfile::hostNewObject)(classRecord, objectVariable);
}
inline void WaitPassCall() { Cell<void(__stdcall*)()>(HostProfile::hostWaitPassCall)(); }

}  // namespace HostRuntime

// A host routine at a fixed address, typed.
template <typename Fn>
inline Fn HostRoutine(HostAddress address) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a host routine is a number in HostProfile; here it becomes one
    return reinterpret_cast<Fn>(static_cast<std::uintptr_t>(address));
}

// A method of a host object: the object is a pointer to a pointer to its method
// table; the method gets the object as its first stack argument.
template <typename... Args>
inline std::int32_t CallSlot(void* object, int slot, Args... args) {
    using Method = std::int32_t(__stdcall*)(void*, Args...);
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<Method>(table[slot])(object, args...);
}

// The host object held in a host global, read at each use.
inline void* HostObject(HostAddress global) { return *HostPtr<void*>(global); }
