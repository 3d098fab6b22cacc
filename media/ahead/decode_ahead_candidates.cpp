/*
 * Turns a folder listing into a batch's entries and finds an entry again by binary search, which
 * relies on the entries standing in NameLess order.
 */
#include "media/ahead/decode_ahead_candidates.h"

#include <algorithm>

#include "media/lookup/alternative_file.h"
#include "media/lookup/folder_snapshot.h"

namespace DecodeAhead {

std::vector<Entry> Candidates(const FolderListing& listing, const char* const* extensions) {
    const std::vector<std::size_t> first = FirstFiles(listing, extensions);
    std::vector<Entry> entries(first.size());
    // The name is only a view into the listing, so the batch must keep that listing alive.
    for (std::size_t i = 0; i < first.size(); ++i) entries[i].name = listing.Name(first[i]);
    return entries;
}

std::size_t FindEntry(const Batch& batch, std::wstring_view name) {
    const auto it = std::lower_bound(batch.entries.begin(), batch.entries.end(), name,
                                     [](const Entry& e, std::wstring_view n) { return NameLess(e.name, n); });
    // lower_bound gives the first name not less than the one sought; it matches only if neither is
    // less.
    if (it == batch.entries.end() || NameLess(name, it->name)) return SIZE_MAX;
    return static_cast<std::size_t>(it - batch.entries.begin());
}

}  // namespace DecodeAhead
