// A chart's media file may stand beside its named file under another
// extension: the lookup finds the first that exists, in list order.
#pragma once

#include <memory>
#include <string>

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
// The same lookup; *listing gets the folder's listing that judged the
// candidates, or null when none did.
bool ResolveAlternativeFile(std::string& path, const char* const* extensions,
                            std::shared_ptr<const FolderListing>* listing);

// The same answer from one GetFileAttributesA per candidate, with no listing.
bool ResolveAlternativeFileByQueries(std::string& path, const char* const* extensions);
