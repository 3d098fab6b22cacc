// Every byte the plug-in writes into the host's code, as data: one row a
// patch, grouped by option, in the order the Installer writes them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_profile.h"

enum class PatchGroup : std::uint8_t {
    Always,
    CustomSpecifiedBMSPlay,
    DisableIME,
    BGAMovie,
    WindowMemorize,
    MinimumComboEffect,
};

enum class PatchKind : std::uint8_t {
    Dword,        // value at site
    DwordAtEach,  // value at each of sites[0..siteCount)
    Call,         // CALL target
    Jump,         // JMP target
    Push,         // PUSH value
    PushAndJump,  // PUSH value (the resume address), then JMP target at site + 5
    Bytes,        // bytes[0..byteCount)
};

struct PatchRow {
    PatchGroup group;
    PatchKind kind;
    HostAddress site;
    std::uint32_t value;
    HostAddress target;
    const HostAddress* sites;
    std::size_t siteCount;
    const std::uint8_t* bytes;
    std::size_t byteCount;
};

struct PatchTable {
    const PatchRow* rows;
    std::size_t count;
};

PatchTable GetPatchTable();

// Option groups in the order the Installer reads them, with their ini keys.
struct OptionGroup {
    PatchGroup group;
    const char* key;
};
extern const OptionGroup kOptionGroups[5];

void WritePatchRow(const PatchRow& row);
void WritePatchGroup(PatchGroup group);
