// A chart's media file may stand beside its named file under another
// extension: the lookup finds the first that exists, in list order.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class FolderListing;

// Ordered extension lists, each closed by a null entry.
extern const char* const SoundExtensions[];
extern const char* const PictureExtensions[];
extern const char* const MovieExtensions[];

// True: `path` now names the first existing file (not a folder) under the named
// path with its extension replaced by a list entry, as the entry is written.
// False: none exists, or the path is too long to edit; `path` is unchanged.
// A candidate that the folder's listing (media/lookup/folder_snapshot.h) does not
// hold is passed over without a query; every other candidate is asked for
// with GetFileAttributesA, the first that exists winning.
bool ResolveAlternativeFile(std::string& path, const char* const* extensions);

// What one lookup found, as its listing saw it.
struct FoundFile {
    std::string path;  // the file found (ANSI, in the file functions' code page)
    // Its folder (ending in a separator) and name in UTF-16, as a listing
    // sees them; empty when no listing stands for the folder.
    std::wstring folder;
    std::wstring name;
    // The listing that judged the candidates; null when none did.
    std::shared_ptr<const FolderListing> listing;
    const char* const* extensions = nullptr;  // the list it was asked with
};

// The same lookup on `found.path`. True: every field of `found` describes the
// file found. False: `found.path` is unchanged.
bool ResolveAlternativeFile(FoundFile& found, const char* const* extensions);

// Of every name in `listing` (not a folder) under an entry of `extensions`,
// grouped by what stands before the extension: the file a lookup of that base
// name finds first as far as the listing can tell, one per base name, as
// listing indexes in the listing's order.
std::vector<std::size_t> FirstFiles(const FolderListing& listing, const char* const* extensions);

// The same answer from one GetFileAttributesA per candidate, with no listing.
bool ResolveAlternativeFileByQueries(std::string& path, const char* const* extensions);
