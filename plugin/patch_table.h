// Every byte the plug-in writes into the host, as data: one row a patch, in
// groups (the library entry's, the group always, one per option), each group
// in the order written.
#pragma once

#include <cstddef>

#include "config/options.h"
#include "host/patch_batch.h"

// The first stated bytes of the library entry's group, or of every group the
// Installer may write (whatever the options say: they name the build), that
// the host's memory does not hold; null when it holds them all.
const HostBytes* FirstForeignStartupBytes();
const HostBytes* FirstForeignInstallerBytes();

// The group's rows, in table order, into the batch; the number of host sites
// they patch.
std::size_t WritePatchGroup(PatchBatch& batch, PatchGroup group);
