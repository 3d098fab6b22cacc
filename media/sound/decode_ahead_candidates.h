// What a batch holds: the files of a folder the host may ask for, and how
// a worker names one. Internal to media/sound/decode_ahead*.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "media/sound/decode_ahead_pool.h"

namespace DecodeAhead {

// For every base name in the folder under a sound extension, the file the
// lookup finds first: what the host may ask for. In the listing's order.
std::vector<Entry> Candidates(const FolderListing& listing);

// The entry named `name` (as the file system compares names), or SIZE_MAX.
std::size_t FindEntry(const Batch& batch, std::wstring_view name);

// The path the host's lookup would give for an entry, in the file functions'
// code page; false for a name that code page cannot spell (the host cannot
// name that file either).
bool AnsiPath(const std::wstring& folder, std::wstring_view name, std::string& path);

}  // namespace DecodeAhead
