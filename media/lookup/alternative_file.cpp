#include "media/lookup/alternative_file.h"

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "media/lookup/folder_snapshot.h"

// .flac comes after the first four, so that every name those resolve still
// resolves to the same file.
const char* const SoundExtensions[] = {".wav", ".mp3", ".ogg", ".tta", ".flac", nullptr};
const char* const PictureExtensions[] = {".bmp", ".rle", ".jpg", ".png", ".gif", nullptr};
// .wmv, .m1v and .m2v come after the first seven, so that every name those
// resolve still resolves to the same file.
const char* const MovieExtensions[] = {".avi", ".flv", ".mpg", ".mpeg", ".mp4", ".divx",
                                       ".mov", ".wmv", ".m1v", ".m2v",  nullptr};

namespace {

// Whether the candidate has to be asked for: the folder's listing is taken
// once per lookup, and a name it cannot judge, or a folder without one, is
// asked for as before. Every candidate is the named path with an extension
// of the list in place of its own, after the same bytes: the path is split
// once, at the first, and each later name is that stem with its extension.
class CandidateFilter {
public:
    explicit CandidateFilter(bool useListing) : useListing_(useListing) {}

    bool MayExist(const char* candidate, const char* extension) {
        if (!useListing_) return true;
        const std::string_view added(extension);
        if (!split_) {
            split_ = true;
            listable_ = SplitForListing(candidate, folder_, name_) && name_.size() >= added.size();
            if (listable_) stem_.assign(name_, 0, name_.size() - added.size());
        }
        if (!listable_) return true;
        name_.assign(stem_).append(added.begin(), added.end());
        if (!NameCanBeJudged(name_)) return true;
        if (!asked_) {
            asked_ = true;
            listing_ = LookupSnapshots().Current(folder_);
        }
        return listing_ == nullptr || listing_->HasFile(name_);
    }

    // The last candidate's folder and name (empty when no listing stands for
    // the folder) and the listing that judged it; the filter is done then.
    void Describe(FoundFile& found) {
        found.folder = listable_ ? std::move(folder_) : std::wstring();
        found.name = listable_ ? std::move(name_) : std::wstring();
        found.listing = std::move(listing_);
    }

private:
    bool useListing_;
    bool split_ = false;
    bool listable_ = false;
    bool asked_ = false;
    std::wstring folder_;
    std::wstring stem_;
    std::wstring name_;
    std::shared_ptr<const FolderListing> listing_;
};

bool Resolve(std::string& path, const char* const* extensions, bool useListing, FoundFile* found) {
    try {
        // PathRenameExtensionA works in a MAX_PATH buffer; a longer path keeps
        // its own length so that the edit fails rather than cuts it.
        std::vector<char> candidate(std::max<std::size_t>(MAX_PATH, path.size() + 1), '\0');
        std::memcpy(candidate.data(), path.c_str(), path.size() + 1);
        CandidateFilter filter(useListing);
        const char* const* entry = extensions;
        do {
            if (!PathRenameExtensionA(candidate.data(), *entry)) return false;
            if (!filter.MayExist(candidate.data(), *entry)) continue;
            // A name the listing holds is still asked for: the answer is the
            // file system's, as it is now.
            const DWORD attributes = GetFileAttributesA(candidate.data());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                if (found != nullptr) {
                    filter.Describe(*found);
                    found->extensions = extensions;
                }
                path.assign(candidate.data());
                return true;
            }
        } while (*++entry != nullptr);
        return false;
    } catch (const std::bad_alloc&) {
        // Called inside host code: no exception may leave.
        return false;
    }
}

// Whether `own` (with its dot) is an entry of `extensions`, as the file
// system compares names.
bool HasExtension(std::wstring_view own, const char* const* extensions) {
    for (const char* const* e = extensions; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        if (NameEqual(own, std::wstring(entry.begin(), entry.end()))) return true;
    }
    return false;
}

}  // namespace

std::vector<std::size_t> FirstFiles(const FolderListing& listing, const char* const* extensions) {
    std::vector<std::size_t> first;
    std::wstring candidate;
    for (std::size_t i = 0; i < listing.Count(); ++i) {
        if (listing.IsFolder(i)) continue;
        const std::wstring_view name = listing.Name(i);
        const std::size_t dot = name.rfind(L'.');
        if (dot == std::wstring_view::npos) continue;
        if (!HasExtension(name.substr(dot), extensions)) continue;
        // The lookup's order: the first extension the listing holds wins.
        for (const char* const* e = extensions; *e != nullptr; ++e) {
            const std::string_view entry(*e);
            candidate.assign(name.substr(0, dot)).append(entry.begin(), entry.end());
            const std::size_t at = listing.FindFile(candidate);
            if (at == SIZE_MAX) continue;
            first.push_back(at);
            break;
        }
    }
    std::sort(first.begin(), first.end());
    first.erase(std::unique(first.begin(), first.end()), first.end());
    return first;
}

bool ResolveAlternativeFile(std::string& path, const char* const* extensions) {
    return Resolve(path, extensions, true, nullptr);
}

bool ResolveAlternativeFile(FoundFile& found, const char* const* extensions) {
    return Resolve(found.path, extensions, true, &found);
}

bool ResolveAlternativeFileByQueries(std::string& path, const char* const* extensions) {
    return Resolve(path, extensions, false, nullptr);
}
