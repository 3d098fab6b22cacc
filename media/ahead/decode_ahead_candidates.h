// What a batch holds: the files of a folder the host may ask for, as the
// lookup's listing gives them. Internal to media/ahead/.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "media/ahead/decode_ahead_pool.h"

namespace DecodeAhead {

// What the host may ask for: for every base name in the listing under one of
// the lookup's `extensions`, the file the lookup finds first (FirstFiles). In
// the listing's order.
std::vector<Entry> Candidates(const FolderListing& listing, const char* const* extensions);

// The entry named `name` (as the file system compares names), or SIZE_MAX.
std::size_t FindEntry(const Batch& batch, std::wstring_view name);

}  // namespace DecodeAhead
