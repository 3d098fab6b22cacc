/*
 * Picks one sound file per base name out of a folder listing, finds a picked file again by name,
 * and spells a folder and name as a narrow path. Candidates sorts twice: by base name and
 * extension rank to choose, then by index to return to the listing's order. FindEntry searches
 * those entries by halves, so the listing itself must be in NameLess order.
 */
#include "media/sound/decode_ahead_candidates.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "media/lookup/alternative_file.h"
#include "media/lookup/folder_snapshot.h"

namespace DecodeAhead {

namespace {

// The entry of SoundExtensions that `extension` (with its dot) is, or -1.
int SoundExtensionIndex(std::wstring_view extension) {
    for (int i = 0; SoundExtensions[i] != nullptr; ++i) {
        const std::string_view entry(SoundExtensions[i]);
        if (entry.size() != extension.size()) continue;
        bool same = true;
        for (std::size_t c = 0; c < entry.size() && same; ++c) {
            wchar_t ours = extension[c];
            // Only A to Z of the file's extension are folded, so .OGG matches an entry spelled
            // .ogg.
            if (ours >= L'A' && ours <= L'Z') ours = static_cast<wchar_t>(ours - L'A' + L'a');
            same = ours == static_cast<wchar_t>(entry[c]);
        }
        if (same) return i;
    }
    return -1;
}

}  // namespace

std::vector<Entry> Candidates(const FolderListing& listing) {
    struct Named {
        std::wstring_view base;
        int extension;
        std::size_t index;
    };
    std::vector<Named> named;
    for (std::size_t i = 0; i < listing.Count(); ++i) {
        if (listing.IsFolder(i)) continue;
        const std::wstring_view name = listing.Name(i);
        // The last dot counts: a.b.ogg has the base a.b and the extension .ogg.
        const std::size_t dot = name.rfind(L'.');
        if (dot == std::wstring_view::npos) continue;
        const int extension = SoundExtensionIndex(name.substr(dot));
        if (extension >= 0) named.push_back({name.substr(0, dot), extension, i});
    }
    std::sort(named.begin(), named.end(), [](const Named& a, const Named& b) {
        if (NameLess(a.base, b.base)) return true;
        if (NameLess(b.base, a.base)) return false;
        // If .wav stood before .ogg in SoundExtensions, kick.wav would sort ahead of kick.ogg and
        // be the one kept; the index settles full ties.
        return a.extension < b.extension || (a.extension == b.extension && a.index < b.index);
    });
    std::vector<std::size_t> first;
    for (std::size_t i = 0; i < named.size(); ++i) {
        if (i == 0 || NameLess(named[i - 1].base, named[i].base)) first.push_back(named[i].index);
    }
    std::sort(first.begin(), first.end());
    std::vector<Entry> entries(first.size());
    for (std::size_t i = 0; i < first.size(); ++i) entries[i].name = listing.Name(first[i]);
    return entries;
}

std::size_t FindEntry(const Batch& batch, std::wstring_view name) {
    const auto it = std::lower_bound(batch.entries.begin(), batch.entries.end(), name,
                                     [](const Entry& e, std::wstring_view n) { return NameLess(e.name, n); });
    // lower_bound stops at the first entry not less than the name, which may be a later name,
    // hence the second comparison.
    if (it == batch.entries.end() || NameLess(name, it->name)) return SIZE_MAX;
    return static_cast<std::size_t>(it - batch.entries.begin());
}

bool AnsiPath(const std::wstring& folder, std::wstring_view name, std::string& path) {
    std::wstring wide = folder;
    wide.append(name);
    const UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    const bool utf8 = (codePage == CP_ACP ? GetACP() : GetOEMCP()) == CP_UTF8;
    BOOL lossy = FALSE;
    // For UTF-8 the call fails if given a used-default flag, so an unpaired surrogate is caught by
    // WC_ERR_INVALID_CHARS instead.
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    const int length = static_cast<int>(wide.size());
    const int n =
        WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr, utf8 ? nullptr : &lossy);
    // The explicit length leaves the terminator out of n, so 259 bytes pass and 260 do not.
    if (n <= 0 || n >= MAX_PATH || lossy) return false;
    path.assign(static_cast<std::size_t>(n), '\0');
    return WideCharToMultiByte(codePage, flags, wide.data(), length, path.data(), n, nullptr, nullptr) == n;
}

}  // namespace DecodeAhead
