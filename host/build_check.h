// The look before the first write: the bytes HostProfile states for the host
// build, compared with the host's memory. A player that differs is not the
// build the patches were made for.
#pragma once

#include "host/host_profile.h"

// The first byte where the host's memory does not hold `expected` (memory that
// cannot be read counts as differing); 0 when it holds them all, or when
// nothing is stated.
HostAddress FirstDifference(const HostBytes& expected);

// Tells the debugger, and the log when it is on, where the host differs from
// `expected`, and that nothing is patched.
void ReportForeignHost(const HostBytes& expected);
