// One listing of a folder's names, kept for the lookups of a chart's load:
// under Wine every query for a missing name scans the whole folder, and a
// chart asks for thousands of them in the same few folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The entries of one folder as one listing saw them (UTF-16, as the file
// system keeps them), ordered as the file system compares names: upper-cased
// code unit by code unit, Windows' ordinal comparison. Never changed once
// made, so it may be read while the cache that made it drops it.
class FolderListing {
public:
    std::size_t Count() const { return entries_.size(); }
    std::wstring_view Name(std::size_t i) const { return {text_.data() + entries_[i].offset, entries_[i].length}; }
    bool IsFolder(std::size_t i) const { return entries_[i].folder; }

    // Whether an entry that is not a folder has `name` as the file system
    // compares names.
    bool HasFile(std::wstring_view name) const { return FindFile(name) != SIZE_MAX; }
    // The first entry that HasFile finds, or SIZE_MAX.
    std::size_t FindFile(std::wstring_view name) const;

    // The listing of `folder` (fully qualified, ending in a separator); null
    // when it cannot be listed or holds more than the cap of entries.
    static std::shared_ptr<const FolderListing> Make(const std::wstring& folder);

private:
    struct Entry {
        std::uint32_t offset;
        std::uint16_t length;
        bool folder;
    };
    std::vector<wchar_t> text_;
    std::vector<Entry> entries_;
};

// The listings of the last few folders looked up in. A listing answers for
// its folder while the folder's last-write time is the one it was made under
// and some lookup has used it within the last two seconds; a folder written
// within two seconds before the listing (a write time coarser than the change,
// as on FAT, could hide a later one) gets no listing until it has settled.
class FolderSnapshots {
public:
    static constexpr std::size_t kFolders = 4;
    static constexpr std::uint64_t kUnusedMs = 2000;

    // The listing that answers for `folder` now, made if need be; null when
    // no listing can answer (the caller asks the file system name by name).
    // One attribute query on the folder per call.
    std::shared_ptr<const FolderListing> Current(const std::wstring& folder);
    void Clear() { kept_.clear(); }
    std::size_t Kept() const { return kept_.size(); }

private:
    std::shared_ptr<const FolderListing> Refresh(const std::wstring& folder);

    struct Snapshot {
        std::wstring folder;
        std::uint64_t writeTime;
        std::uint64_t lastUse;
        std::shared_ptr<const FolderListing> listing;  // null: the folder cannot be listed
    };
    std::vector<Snapshot> kept_;
};

// Whether name `a` comes before `b` as the file system compares names
// (Windows' ordinal comparison with case ignored): a listing's order.
bool NameLess(std::wstring_view a, std::wstring_view b);
bool NameEqual(std::wstring_view a, std::wstring_view b);

// An ANSI path (in the file functions' code page) as a listing sees it: its
// folder, fully qualified and ending in a separator, and the name in it, in
// UTF-16. False when the folder is not one a listing stands for (relative,
// a device path, wildcards, bytes the code page does not define).
bool SplitForListing(const std::string& path, std::wstring& folder, std::wstring& name);

// The other way: the ANSI path of `name` in `folder` (as SplitForListing
// gives them), in the same code page; false for a name that code page cannot
// spell (the host cannot name that file either).
bool JoinForListing(const std::wstring& folder, std::wstring_view name, std::string& path);

// A name a listing judges as a query of it would: compared whole, without
// wildcards, stream names, short-name forms (a name with '~' may be one, and
// a listing holds long names only), the trailing dots and spaces that a query
// drops, or a device name.
bool NameCanBeJudged(std::wstring_view name);

// The alternative-file lookup's snapshots, freed with the library. Used on the
// host's thread only, like the lookup.
FolderSnapshots& LookupSnapshots();

// The listing that answers for the folder of `path` (an ANSI path in the file
// functions' code page) now, under the lookup's rules: a chart's folder as
// the lookup sees it. Null when none can.
std::shared_ptr<const FolderListing> ListingForPath(const std::string& path);
