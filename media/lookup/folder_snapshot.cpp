#include "media/lookup/folder_snapshot.h"

#include <windows.h>

#include <algorithm>
#include <new>

namespace {

// A folder larger than this is asked name by name, as before: its listing
// would cost more than the chart's lookups in it.
constexpr std::size_t kMaxEntries = 16384;
constexpr std::size_t kMaxNameLength = 255;
// FAT keeps write times to two seconds.
constexpr std::uint64_t kSettleTicks = 2 * 10'000'000ull;

std::uint64_t Ticks(const FILETIME& time) { return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime; }

// Windows' ordinal comparison with case ignored: what the file system
// compares names by (both sides upper-cased code unit by code unit).
bool NamesCompare(std::wstring_view a, std::wstring_view b, int result) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           result;
}

// The code page the file functions convert ANSI paths with.
UINT FileApiCodePage() { return AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

wchar_t AsciiUpper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

bool AsciiEqualNoCase(std::wstring_view a, std::wstring_view upper) {
    if (a.size() != upper.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != upper[i]) return false;
    }
    return true;
}

// CON, NUL, COM1 and the rest name devices in any folder, with any extension.
bool IsDeviceName(std::wstring_view name) {
    std::wstring_view base = name.substr(0, name.find(L'.'));
    while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
        if (AsciiEqualNoCase(base, device)) return true;
    }
    const std::wstring_view port = base.substr(0, 3);
    if (base.size() != 4 || !(AsciiEqualNoCase(port, L"COM") || AsciiEqualNoCase(port, L"LPT"))) return false;
    const wchar_t n = base[3];
    return (n >= L'0' && n <= L'9') || n == L'\u00B9' || n == L'\u00B2' || n == L'\u00B3';
}

}  // namespace

bool NameLess(std::wstring_view a, std::wstring_view b) { return NamesCompare(a, b, CSTR_LESS_THAN); }
bool NameEqual(std::wstring_view a, std::wstring_view b) { return NamesCompare(a, b, CSTR_EQUAL); }

bool NameCanBeJudged(std::wstring_view name) {
    if (name.empty() || name.size() > kMaxNameLength || name == L"." || name == L"..") return false;
    for (wchar_t c : name) {
        if (c < 0x20 || std::wstring_view(L"*?<>\"|:~").find(c) != std::wstring_view::npos) return false;
    }
    if (name.back() == L'.' || name.back() == L' ') return false;
    return !IsDeviceName(name);
}

namespace {

// "X:\..." or "\\server\share\...": a folder that means the same whatever the
// current directory is. Device paths (\\?\, \\.\) keep their own rules.
bool IsFullyQualified(std::wstring_view path) {
    if (path.size() >= 3 && ((path[0] | 0x20) >= L'a' && (path[0] | 0x20) <= L'z') && path[1] == L':' &&
        IsSeparator(path[2])) {
        return true;
    }
    if (path.size() < 5 || !IsSeparator(path[0]) || !IsSeparator(path[1])) return false;
    if (path[2] == L'?' || path[2] == L'.' || IsSeparator(path[2])) return false;
    const std::size_t shareStart = path.find_first_of(L"\\/", 2);
    return shareStart != std::wstring_view::npos && shareStart + 1 < path.size() && !IsSeparator(path[shareStart + 1]);
}

bool FolderCanBeListed(std::wstring_view folder) {
    for (std::size_t i = 0; i < folder.size(); ++i) {
        const wchar_t c = folder[i];
        if (c < 0x20 || std::wstring_view(L"*?<>\"|").find(c) != std::wstring_view::npos) return false;
        if (c == L':' && i != 1) return false;
    }
    return true;
}

}  // namespace

bool SplitForListing(const std::string& path, std::wstring& folder, std::wstring& name) {
    if (path.empty() || path.size() >= MAX_PATH) return false;
    // The conversion the file functions make; a byte sequence the code page
    // does not define is left to them.
    wchar_t wide[MAX_PATH];
    const int length = MultiByteToWideChar(FileApiCodePage(), MB_ERR_INVALID_CHARS, path.data(),
                                           static_cast<int>(path.size()), wide, MAX_PATH - 1);
    if (length <= 0) return false;
    const std::wstring_view text(wide, static_cast<std::size_t>(length));
    if (!IsFullyQualified(text)) return false;
    const std::size_t slash = text.find_last_of(L"\\/");
    if (!FolderCanBeListed(text.substr(0, slash + 1))) return false;
    folder.assign(text.substr(0, slash + 1));
    name.assign(text.substr(slash + 1));
    return true;
}

bool JoinForListing(const std::wstring& folder, std::wstring_view name, std::string& path) {
    std::wstring wide = folder;
    wide.append(name);
    const UINT codePage = FileApiCodePage();
    const bool utf8 = (codePage == CP_ACP ? GetACP() : GetOEMCP()) == CP_UTF8;
    BOOL lossy = FALSE;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    const int length = static_cast<int>(wide.size());
    const int n =
        WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr, utf8 ? nullptr : &lossy);
    if (n <= 0 || n >= MAX_PATH || lossy) return false;
    path.assign(static_cast<std::size_t>(n), '\0');
    return WideCharToMultiByte(codePage, flags, wide.data(), length, path.data(), n, nullptr, nullptr) == n;
}

std::size_t FolderListing::FindFile(std::wstring_view name) const {
    const auto at = [this](const Entry& e) { return std::wstring_view(text_.data() + e.offset, e.length); };
    auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                               [&](const Entry& e, std::wstring_view n) { return NameLess(at(e), n); });
    // Names equal as compared lie together; on a file system that keeps case
    // apart (Wine's) a file and a folder may share one.
    for (; it != entries_.end() && !NameLess(name, at(*it)); ++it) {
        if (!it->folder) return static_cast<std::size_t>(it - entries_.begin());
    }
    return SIZE_MAX;
}

std::shared_ptr<const FolderListing> FolderListing::Make(const std::wstring& folder) {
    auto listing = std::make_shared<FolderListing>();
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        // A root folder with nothing in it has no "." either.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return listing;
        return nullptr;
    }
    bool complete = false;
    try {
        for (;;) {
            const std::wstring_view name(found.cFileName);
            if (name != L"." && name != L"..") {
                if (listing->entries_.size() == kMaxEntries) break;
                listing->entries_.push_back({static_cast<std::uint32_t>(listing->text_.size()),
                                             static_cast<std::uint16_t>(name.size()),
                                             (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
                listing->text_.insert(listing->text_.end(), name.begin(), name.end());
            }
            if (!FindNextFileW(search, &found)) {
                complete = GetLastError() == ERROR_NO_MORE_FILES;
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        complete = false;
    }
    FindClose(search);
    // A listing cut short would answer "missing" for what it did not reach.
    if (!complete) return nullptr;
    const auto at = [&](const Entry& e) { return std::wstring_view(listing->text_.data() + e.offset, e.length); };
    std::sort(listing->entries_.begin(), listing->entries_.end(),
              [&](const Entry& a, const Entry& b) { return NameLess(at(a), at(b)); });
    return listing;
}

std::shared_ptr<const FolderListing> FolderSnapshots::Current(const std::wstring& folder) {
    try {
        return Refresh(folder);
    } catch (const std::bad_alloc&) {
        // Without memory for a listing the file system answers name by name.
        kept_.clear();
        return nullptr;
    }
}

std::shared_ptr<const FolderListing> FolderSnapshots::Refresh(const std::wstring& folder) {
    const std::uint64_t now = GetTickCount64();
    // Unused for long, a listing may be older than what a file system without
    // folder write times (some FAT and network drives) has changed since.
    const auto unused = [&](const Snapshot& k) { return now - k.lastUse > kUnusedMs; };
    kept_.erase(std::remove_if(kept_.begin(), kept_.end(), unused), kept_.end());
    auto kept = std::find_if(kept_.begin(), kept_.end(), [&](const Snapshot& k) { return k.folder == folder; });

    FILETIME before;
    GetSystemTimeAsFileTime(&before);
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!GetFileAttributesExW(folder.c_str(), GetFileExInfoStandard, &attributes) ||
        (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        if (kept != kept_.end()) kept_.erase(kept);
        return nullptr;
    }
    const std::uint64_t writeTime = Ticks(attributes.ftLastWriteTime);
    if (kept != kept_.end()) {
        if (kept->writeTime == writeTime) {
            kept->lastUse = now;
            return kept->listing;
        }
        kept_.erase(kept);
    }
    // Written just now: a change in the same tick of a coarse write time
    // would leave it as it is, so no listing is trusted yet.
    if (writeTime + kSettleTicks > Ticks(before)) return nullptr;

    std::shared_ptr<const FolderListing> listing = FolderListing::Make(folder);
    if (kept_.size() == kFolders) {
        kept_.erase(std::min_element(kept_.begin(), kept_.end(),
                                     [](const Snapshot& a, const Snapshot& b) { return a.lastUse < b.lastUse; }));
    }
    kept_.push_back({folder, writeTime, now, listing});
    return listing;
}

namespace {
// At namespace scope: a function's static would take a lock object (a
// handle) the first time through.
FolderSnapshots gLookupSnapshots;
}  // namespace

FolderSnapshots& LookupSnapshots() { return gLookupSnapshots; }

std::shared_ptr<const FolderListing> ListingForPath(const std::string& path) {
    std::wstring folder, name;
    if (!SplitForListing(path, folder, name)) return nullptr;
    return LookupSnapshots().Current(folder);
}
