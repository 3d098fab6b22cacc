// The bench's own set-up steps, called from its main.
#pragma once

#include <cstdint>

#include "host/host_profile.h"

// Host sites with their original bytes, continuations, trap stand-ins for every
// host routine, registered stand-ins and the runtime cells.
void LayOutHostImage();
// Rewrites the plug-in's import cells for the platform calls the bench controls.
void InstallPlatformFakes();
// While the host starts, records every store into the host image, in order.
void BeginWriteTrace();
void EndWriteTrace();
// The runtime import cells (laid out with the host image).
void InstallRuntimeCells();
