// Every byte the plug-in writes into the host, as data: one row a patch, in
// groups (the library entry's, the group always, one per option), each group
// in the order written.
#pragma once

#include <cstddef>

#include "config/options.h"
#include "host/patch_batch.h"

// The group's rows, in table order, into the batch; the number of host sites
// they patch.
std::size_t WritePatchGroup(PatchBatch& batch, PatchGroup group);
