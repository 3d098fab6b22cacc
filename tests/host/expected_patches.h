// The patch table as the tests expect to find it in the host image: written
// from the host build's patch list, apart from the plug-in's own table.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "host/host_profile.h"
#include "config/options.h"

enum class Expect {
    Bytes,              // exactly these bytes
    CallIntoPlugin,     // E8 with a target inside Tervanix.dll
    JumpIntoPlugin,     // E9 with a target inside Tervanix.dll
    PushPluginAddress,  // 68 with an address inside Tervanix.dll
    PushJumpIntoPlugin  // 68 resume, then E9 into Tervanix.dll
};

struct ExpectedPatch {
    PatchGroup group;
    HostAddress site;
    Expect kind;
    std::vector<std::uint8_t> bytes;  // Bytes
    HostAddress resume = 0;           // PushJumpIntoPlugin
    std::size_t Length() const;
};

// In the order the Installer writes them.
const std::vector<ExpectedPatch>& ExpectedPatches();

// Every patch of the groups in `on` is in place, every other site holds the
// host's bytes, and nothing else in the image changed.
void CheckPatchesWritten(const std::set<PatchGroup>& on);

// The rows the traced stores fell in, in the order of the stores, each row once
// per run of stores.
std::vector<std::size_t> RowsInWriteOrder();
