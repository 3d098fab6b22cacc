#include "media/alternative_file.h"

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

const char* const SoundExtensions[] = {".wav", ".mp3", ".ogg", ".tta", nullptr};
const char* const PictureExtensions[] = {".bmp", ".rle", ".jpg", ".png", ".gif", nullptr};
// .wmv, .m1v and .m2v come after the first seven, so that every name those
// resolve still resolves to the same file.
const char* const MovieExtensions[] = {".avi", ".flv", ".mpg", ".mpeg", ".mp4", ".divx",
                                       ".mov", ".wmv", ".m1v", ".m2v",  nullptr};

bool ResolveAlternativeFile(std::string& path, const char* const* extensions) {
    try {
        // PathRenameExtensionA works in a MAX_PATH buffer; a longer path keeps
        // its own length so that the edit fails rather than cuts it.
        std::vector<char> candidate(std::max<std::size_t>(MAX_PATH, path.size() + 1), '\0');
        std::memcpy(candidate.data(), path.c_str(), path.size() + 1);
        const char* const* entry = extensions;
        do {
            if (!PathRenameExtensionA(candidate.data(), *entry)) return false;
            const DWORD attributes = GetFileAttributesA(candidate.data());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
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
