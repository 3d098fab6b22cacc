#include "media/lookup/alternative_file.h"

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "media/lookup/folder_snapshot.h"

const char* const SoundExtensions[] = {".wav", ".mp3", ".ogg", ".tta", nullptr};
const char* const PictureExtensions[] = {".bmp", ".rle", ".jpg", ".png", ".gif", nullptr};
// .wmv, .m1v and .m2v come after the first seven, so that every name those
// resolve still resolves to the same file.
const char* const MovieExtensions[] = {".avi", ".flv", ".mpg", ".mpeg", ".mp4", ".divx",
                                       ".mov", ".wmv", ".m1v", ".m2v",  nullptr};

namespace {

// Whether the candidate has to be asked for: the folder's listing is taken
// once per lookup (every candidate of a lookup lies in the same folder), and
// a name it cannot judge, or a folder without one, is asked for as before.
class CandidateFilter {
public:
    explicit CandidateFilter(bool useListing) : useListing_(useListing) {}

    bool MayExist(const char* candidate) {
        if (!useListing_) return true;
        std::wstring folder, name;
        if (!SplitForListing(candidate, folder, name) || !NameCanBeJudged(name)) return true;
        if (!asked_) {
            asked_ = true;
            folder_ = folder;
            listing_ = LookupSnapshots().Current(folder);
        }
        return listing_ == nullptr || folder != folder_ || listing_->HasFile(name);
    }
    const std::shared_ptr<const FolderListing>& Listing() const { return listing_; }

private:
    bool useListing_;
    bool asked_ = false;
    std::wstring folder_;
    std::shared_ptr<const FolderListing> listing_;
};

bool Resolve(std::string& path, const char* const* extensions, bool useListing,
             std::shared_ptr<const FolderListing>* listing) {
    try {
        // PathRenameExtensionA works in a MAX_PATH buffer; a longer path keeps
        // its own length so that the edit fails rather than cuts it.
        std::vector<char> candidate(std::max<std::size_t>(MAX_PATH, path.size() + 1), '\0');
        std::memcpy(candidate.data(), path.c_str(), path.size() + 1);
        CandidateFilter filter(useListing);
        const char* const* entry = extensions;
        do {
            if (!PathRenameExtensionA(candidate.data(), *entry)) return false;
            if (!filter.MayExist(candidate.data())) continue;
            // A name the listing holds is still asked for: the answer is the
            // file system's, as it is now.
            const DWORD attributes = GetFileAttributesA(candidate.data());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                path.assign(candidate.data());
                if (listing != nullptr) *listing = filter.Listing();
                return true;
            }
        } while (*++entry != nullptr);
        return false;
    } catch (const std::bad_alloc&) {
        // Called inside host code: no exception may leave.
        return false;
    }
}

}  // namespace

bool ResolveAlternativeFile(std::string& path, const char* const* extensions) {
    return Resolve(path, extensions, true, nullptr);
}

bool ResolveAlternativeFile(std::string& path, const char* const* extensions,
                            std::shared_ptr<const FolderListing>* listing) {
    return Resolve(path, extensions, true, listing);
}

bool ResolveAlternativeFileByQueries(std::string& path, const char* const* extensions) {
    return Resolve(path, extensions, false, nullptr);
}
