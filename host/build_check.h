// The look before the first write: the bytes HostProfile gives for the host
// build, compared with the host's memory. A player whose stated bytes differ
// is not the build the patches were made for; one whose inferred bytes differ
// is patched all the same, and says where.
#pragma once

#include "host/host_profile.h"

// The first byte where the host's memory does not hold the stated bytes of
// `expected` (memory that cannot be read counts as differing); 0 when it
// holds them all, or when nothing is stated.
HostAddress FirstDifference(const HostBytes& expected);

// Tells the debugger, and the log when it is on, where the host differs from
// `expected`, and that nothing is patched.
void ReportForeignHost(const HostBytes& expected);

// When the host's memory does not hold the inferred bytes of `expected`: one
// line for the debugger, and for the log when it is on, with the site, the
// bytes expected and the bytes found. Its stated bytes must hold.
void ReportInferredDifference(const HostBytes& expected);
