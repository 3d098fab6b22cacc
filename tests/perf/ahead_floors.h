// What the decode-ahead rows are held against besides the native peers: the
// times no way of decoding a set's files can go under on this system.
#pragma once

#include <string>
#include <vector>

// The files (full paths) opened, read whole and closed on `threads` threads,
// and nothing else: what reading them costs under this system, however many
// decode them. Seconds.
double FilesAlone(const std::vector<std::wstring>& paths, int threads);
