// Tervanix.dll as a file: its one export, the libraries it imports, its dialog
// resource and its version, read from the bytes on disk rather than from the
// loaded image.
#include <doctest/doctest.h>

#include <windows.h>
#include <winver.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "version.h"

namespace {

// The PE image as stored in the file, read through its section table.
class PeFile {
public:
    // A file that is absent, too short or wrongly signed leaves nt_ null. The other members that
    // use nt_ do not test it, so each test requires valid() first. nt_ points into bytes_, which
    // must not change after this.
    explicit PeFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (bytes_.size() < sizeof(IMAGE_DOS_HEADER)) return;
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes_.data());
        if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew + sizeof(IMAGE_NT_HEADERS32) > bytes_.size()) return;
        nt_ = reinterpret_cast<const IMAGE_NT_HEADERS32*>(bytes_.data() + dos->e_lfanew);
        if (nt_->Signature != IMAGE_NT_SIGNATURE) nt_ = nullptr;
    }

    bool valid() const { return nt_ != nullptr; }
    const IMAGE_NT_HEADERS32& nt() const { return *nt_; }
    const IMAGE_DATA_DIRECTORY& Directory(int index) const { return nt_->OptionalHeader.DataDirectory[index]; }

    // Finds the section whose address range holds rva. The file's headers lie before the first
    // section, so an rva there gives null.
    const IMAGE_SECTION_HEADER* SectionOf(DWORD rva) const {
        const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt_);
        for (WORD i = 0; i < nt_->FileHeader.NumberOfSections; ++i, ++section) {
            // Either size can be the larger: the raw size is padded to the file alignment, while
            // the virtual size may include a zero-filled tail that the file does not store. An rva
            // in such a tail has a section here, but At still returns null for it.
            const DWORD size = std::max(section->Misc.VirtualSize, section->SizeOfRawData);
            if (rva >= section->VirtualAddress && rva < section->VirtualAddress + size) return section;
        }
        return nullptr;
    }

    // The file's bytes at rva, or null when fewer than size of them are stored there.
    template <typename T = std::uint8_t>
    const T* At(DWORD rva, std::size_t size = sizeof(T)) const {
        const IMAGE_SECTION_HEADER* section = SectionOf(rva);
        if (section == nullptr) return nullptr;
        const DWORD offset = rva - section->VirtualAddress;
        // For a section at 0x3000 with 0x200 stored bytes, rva 0x31FE has offset 0x1FE: a WORD
        // just fits, while a DWORD would end at 0x202 and gives null.
        if (offset + size > section->SizeOfRawData) return nullptr;
        const std::size_t position = section->PointerToRawData + offset;
        if (position + size > bytes_.size()) return nullptr;
        return reinterpret_cast<const T*>(bytes_.data() + position);
    }

    std::string StringAt(DWORD rva) const {
        std::string text;
        // Each character is looked up through At, so the end of the stored data ends the string
        // just as a zero does, and an rva outside the sections gives an empty string.
        for (const char* c; (c = At<char>(rva)) != nullptr && *c != 0; ++rva) text += *c;
        return text;
    }

private:
    std::vector<std::uint8_t> bytes_;
    const IMAGE_NT_HEADERS32* nt_ = nullptr;
};

PeFile& Plugin() {
    // Read once, on the first call. The pointers that At returns lead into this object and so stay
    // good across all test cases.
    static PeFile file(BenchFolder() + "\\Tervanix.dll");
    return file;
}

// Shift-JIS: each lead byte is followed by a trail byte, and nothing is cut short.
bool IsShiftJis(const std::uint8_t* text, std::size_t size, bool* hasDoubleByte) {
    *hasDoubleByte = false;
    // A double-byte character moves i twice, so its trail byte is never taken for a lead byte. The
    // pair 0x83 0x5C counts as one character, although 0x5C alone would be a backslash.
    for (std::size_t i = 0; i < size; ++i) {
        if (!IsDBCSLeadByteEx(932, text[i])) continue;
        if (i + 1 >= size) return false;
        const std::uint8_t trail = text[++i];
        if (trail < 0x40 || trail > 0xFC || trail == 0x7F) return false;
        *hasDoubleByte = true;
    }
    // The range test above also lets through pairs that the code page leaves undefined; the strict
    // conversion fails on those. With no output buffer it only returns the length needed, and for
    // empty text it returns 0, so the answer is false.
    return MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(text), static_cast<int>(size),
                               nullptr, 0) > 0;
}

// Library names are ASCII and compared without regard to case.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Reads a dialog template field by field.
class TemplateReader {
public:
    // The bytes are not copied and must outlive the reader. data has to be the very start of the
    // template, because AlignDword counts from there.
    TemplateReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    template <typename T>
    T Read() {
        T value{};
        // A read past the end yields zero, sets overrun_ for good and leaves the position alone. A
        // test can therefore read straight through and ask about the overrun once, at the end.
        if (position_ + sizeof(T) > size_) {
            overrun_ = true;
            return value;
        }
        std::memcpy(&value, data_ + position_, sizeof(T));
        position_ += sizeof(T);
        return value;
    }
    // A name or an ordinal: "#n" for an ordinal, "" for none.
    std::wstring ReadNameOrOrdinal() {
        // The first WORD decides: 0 means none, 0xFFFF means an ordinal follows, and anything else
        // is already the first character of a name. The WORDs 0xFFFF 0x0080 give "#128".
        const WORD first = Read<WORD>();
        if (first == 0xFFFF) return L"#" + std::to_wstring(Read<WORD>());
        std::wstring text;
        for (WORD c = first; c != 0 && !overrun_; c = Read<WORD>()) text += static_cast<wchar_t>(c);
        return text;
    }
    // Rounds up to a multiple of 4: position 30 becomes 32, and 32 stays 32.
    void AlignDword() { position_ = (position_ + 3) & ~std::size_t(3); }
    bool overrun() const { return overrun_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
    bool overrun_ = false;
};

struct ControlTemplate {
    DWORD id;
    const wchar_t* text;
    DWORD style;
    short x, y, cx, cy;
};

// The order is that of the template, not of the screen: entry i is compared with the i-th control,
// so 1005 stands before 1006 although it lies lower in the dialog. Positions and sizes are in
// dialog units, not pixels.
constexpr ControlTemplate kControls[] = {
    {1, L"\u4fdd\u5b58\u3057\u3066\u7d42\u4e86", 0x50010001, 5, 96, 56, 14},
    {2, L"\u4fdd\u5b58\u305b\u305a\u7d42\u4e86", 0x50010000, 65, 96, 54, 14},
    {1001, L"\u62e1\u5f35BMS\u6307\u5b9a\u518d\u751f", 0x50010003, 9, 7, 71, 10},
    {1003, L"IME\u7121\u52b9\u5316", 0x50010003, 9, 21, 47, 10},
    {1004, L"\u30a6\u30a3\u30f3\u30c9\u30a6\u4f4d\u7f6e\u8a18\u61b6", 0x50010003, 9, 35, 68, 10},
    {1005, L"BGA\u30e0\u30fc\u30d3\u30fc\u518d\u751f\uff08\u5b9f\u9a13\uff09", 0x50010003, 9, 77, 86, 10},
    {1006, L"\u30d7\u30ed\u30bb\u30b9\u512a\u5148\u5ea6\u81ea\u52d5\u8a2d\u5b9a", 0x50010003, 9, 49, 81, 10},
    {1007, L"\u30b3\u30f3\u30dc\u30a8\u30d5\u30a7\u30af\u30c8\u6291\u5236", 0x50010003, 9, 63, 68, 10},
};

// Walks type, name and language levels of the resource tree.
const IMAGE_RESOURCE_DIRECTORY* ResourceDirectory(DWORD rootRva, DWORD offset) {
    // Offsets inside the tree count from its root, not from the directory that holds them, so
    // rootRva goes along unchanged to each level.
    return Plugin().At<IMAGE_RESOURCE_DIRECTORY>(rootRva + offset);
}

std::vector<IMAGE_RESOURCE_DIRECTORY_ENTRY> ResourceEntries(DWORD rootRva, DWORD offset) {
    std::vector<IMAGE_RESOURCE_DIRECTORY_ENTRY> entries;
    const IMAGE_RESOURCE_DIRECTORY* dir = ResourceDirectory(rootRva, offset);
    if (dir == nullptr) return entries;
    // Named entries come first and those with ids directly after them, in one array behind the
    // header, so one loop covers both. The header takes 16 bytes and an entry 8, which puts the
    // third entry 32 bytes after the directory's start.
    const int count = dir->NumberOfNamedEntries + dir->NumberOfIdEntries;
    const DWORD first = rootRva + offset + sizeof(IMAGE_RESOURCE_DIRECTORY);
    for (int i = 0; i < count; ++i) {
        const auto* entry =
            Plugin().At<IMAGE_RESOURCE_DIRECTORY_ENTRY>(first + i * sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY));
        // An entry that is not stored in the file is left out, so the result can be shorter than
        // the header's count.
        if (entry) entries.push_back(*entry);
    }
    return entries;
}

// Returns a copy, since callers pass a temporary vector that is gone after the call.
std::optional<IMAGE_RESOURCE_DIRECTORY_ENTRY> FindById(const std::vector<IMAGE_RESOURCE_DIRECTORY_ENTRY>& entries,
                                                       WORD id) {
    for (const auto& entry : entries) {
        // Id shares its storage with the offset of a name, so it means something only when
        // NameIsString is clear.
        if (!entry.NameIsString && entry.Id == id) return entry;
    }
    return std::nullopt;
}

}  // namespace

BENCH_SCENARIO(dll_file);

TEST_SUITE("dll_file") {
    TEST_CASE("the file is a 32-bit x86 library") {
        REQUIRE(Plugin().valid());
        CHECK(Plugin().nt().FileHeader.Machine == IMAGE_FILE_MACHINE_I386);
        CHECK((Plugin().nt().FileHeader.Characteristics & IMAGE_FILE_DLL) != 0);
        // PeFile lays the 32-bit headers over the bytes. In a 64-bit image the data directories
        // sit elsewhere, so the other tests' use of Directory depends on this value.
        CHECK(Plugin().nt().OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    }

    TEST_CASE("its one export is DummyMessage: 48 Shift-JIS bytes and a zero, in writable data") {
        REQUIRE(Plugin().valid());
        const IMAGE_DATA_DIRECTORY& dir = Plugin().Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
        const auto* exports = Plugin().At<IMAGE_EXPORT_DIRECTORY>(dir.VirtualAddress);
        REQUIRE(exports != nullptr);
        CHECK(exports->NumberOfFunctions == 1);
        REQUIRE(exports->NumberOfNames == 1);
        // The name and ordinal tables run in parallel, and the ordinal is an index into the table
        // of functions. It is required to be 0 below because the item's address is then read from
        // that table's first entry.
        const auto* nameRva = Plugin().At<DWORD>(exports->AddressOfNames);
        const auto* ordinal = Plugin().At<WORD>(exports->AddressOfNameOrdinals);
        REQUIRE(nameRva != nullptr);
        REQUIRE(ordinal != nullptr);
        CHECK(Plugin().StringAt(*nameRva) == "DummyMessage");
        REQUIRE(*ordinal == 0);
        const auto* itemRva = Plugin().At<DWORD>(exports->AddressOfFunctions);
        REQUIRE(itemRva != nullptr);
        // Not a forwarder, whose "address" would point into the export data.
        CHECK_FALSE((*itemRva >= dir.VirtualAddress && *itemRva < dir.VirtualAddress + dir.Size));

        const IMAGE_SECTION_HEADER* section = Plugin().SectionOf(*itemRva);
        REQUIRE(section != nullptr);
        // A section name fills up to 8 bytes and has no closing zero when it uses them all, hence
        // the explicit length.
        CAPTURE(std::string(reinterpret_cast<const char*>(section->Name), 8).c_str());
        CHECK((section->Characteristics & IMAGE_SCN_MEM_WRITE) != 0);
        CHECK((section->Characteristics & (IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_CNT_CODE)) == 0);

        // Asks for the text and its zero together. At gives null unless all 49 bytes are stored in
        // the file, so a zero supplied only by the loader's padding would not pass.
        const std::uint8_t* text = Plugin().At(*itemRva, 49);
        REQUIRE(text != nullptr);
        // A length of 48 also shows that no zero comes earlier in the text.
        CHECK(strnlen(reinterpret_cast<const char*>(text), 49) == 48);
        CHECK(text[48] == 0);
        bool hasDoubleByte = false;
        CHECK(IsShiftJis(text, 48, &hasDoubleByte));
        CHECK(hasDoubleByte);
    }

    TEST_CASE("it imports only libraries of the system, none of the compiler's or the media libraries") {
        REQUIRE(Plugin().valid());
        // Delayed imports have a directory of their own that the loop below does not read, so it
        // must be empty for the list of names to be complete.
        CHECK(Plugin().Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT).Size == 0);
        const IMAGE_DATA_DIRECTORY& dir = Plugin().Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
        std::vector<std::string> names;
        // The table ends at a descriptor whose Name is 0, and the directory's size is not
        // consulted. If that end is missing, At finally returns null and the REQUIRE stops the
        // loop.
        for (DWORD rva = dir.VirtualAddress;; rva += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
            const auto* desc = Plugin().At<IMAGE_IMPORT_DESCRIPTOR>(rva);
            REQUIRE(desc != nullptr);
            if (desc->Name == 0) break;
            names.push_back(Plugin().StringAt(desc->Name));
        }
        char system[MAX_PATH];
        GetSystemDirectoryA(system, MAX_PATH);
        const char* foreign[] = {"libgcc", "libstdc++", "libwinpthread", "zlib", "libz",
                                 "libpng", "libogg",    "libvorbis",     "mingw"};
        for (const std::string& name : names) {
            CAPTURE(name);
            const std::string lower = Lower(name);
            // Matches anywhere in the name, not just at its start, so both "zlib1.dll" and
            // "mylibz.dll" would be caught.
            for (const char* prefix : foreign) CHECK(lower.find(prefix) == std::string::npos);
            CHECK(GetFileAttributesA((std::string(system) + "\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES);
        }
        const auto imports = [&](const char* dll) {
            for (const std::string& name : names) {
                if (Lower(name) == dll) return true;
            }
            return false;
        };
        CHECK(imports("kernel32.dll"));
        CHECK(imports("user32.dll"));
    }

    TEST_CASE("dialog resource 9, Japanese, matches its template field by field") {
        REQUIRE(Plugin().valid());
        const DWORD root = Plugin().Directory(IMAGE_DIRECTORY_ENTRY_RESOURCE).VirtualAddress;
        // Three levels lead to the data: type 5, then name 9, then language. Each REQUIRE on
        // DataIsDirectory guards the next step, because the same field would otherwise be the
        // offset of a data entry.
        const auto type = FindById(ResourceEntries(root, 0), 5);  // RT_DIALOG
        REQUIRE(type.has_value());
        REQUIRE(type->DataIsDirectory);
        const auto name = FindById(ResourceEntries(root, type->OffsetToDirectory), 9);
        REQUIRE(name.has_value());
        REQUIRE(name->DataIsDirectory);
        const auto languages = ResourceEntries(root, name->OffsetToDirectory);
        REQUIRE(languages.size() == 1);
        CHECK(languages[0].Id == 1041);
        REQUIRE_FALSE(languages[0].DataIsDirectory);
        // The two offsets have different bases. The language entry's counts from the root, so with
        // a root of 0x5000 an offset of 0x80 means 0x5080; the data entry's own OffsetToData is
        // already an rva and is used without the root.
        const auto* data = Plugin().At<IMAGE_RESOURCE_DATA_ENTRY>(root + languages[0].OffsetToData);
        REQUIRE(data != nullptr);
        const std::uint8_t* bytes = Plugin().At(data->OffsetToData, data->Size);
        REQUIRE(bytes != nullptr);

        // The reads below must keep the order of the fields in the template: each one moves the
        // position, so leaving one out or changing its type shifts all that follow.
        TemplateReader dialog(bytes, data->Size);
        CHECK(dialog.Read<WORD>() == 1);       // dlgVer
        CHECK(dialog.Read<WORD>() == 0xFFFF);  // signature: extended template
        CHECK(dialog.Read<DWORD>() == 0);      // helpID
        CHECK(dialog.Read<DWORD>() == 0);      // exStyle
        CHECK(dialog.Read<DWORD>() == 0x80C808C0u);
        const WORD count = dialog.Read<WORD>();
        CHECK(count == std::size(kControls));
        CHECK(dialog.Read<short>() == 0);
        CHECK(dialog.Read<short>() == 0);
        CHECK(dialog.Read<short>() == 126);
        CHECK(dialog.Read<short>() == 117);
        CHECK(dialog.ReadNameOrOrdinal() == L"");  // no menu
        CHECK(dialog.ReadNameOrOrdinal() == L"");  // the standard dialog class
        CHECK(dialog.ReadNameOrOrdinal() ==
              L"Tervanix \u74b0\u5883\u30ab\u30b9\u30bf\u30e0\u30c0\u30a4\u30a2\u30ed\u30b0");
        CHECK(dialog.Read<WORD>() == 9);    // points
        CHECK(dialog.Read<WORD>() == 400);  // weight
        CHECK(dialog.Read<BYTE>() == 0);    // not italic
        CHECK(dialog.Read<BYTE>() == 128);  // SHIFTJIS_CHARSET
        CHECK(dialog.ReadNameOrOrdinal() == L"MS UI Gothic");

        // A wrong count is only noted by the CHECK above, so the loop takes the smaller number to
        // stay inside kControls.
        for (std::size_t i = 0; i < std::min<std::size_t>(count, std::size(kControls)); ++i) {
            const ControlTemplate& expected = kControls[i];
            CAPTURE(expected.id);
            // Each control starts on a DWORD boundary, while the strings before it can end on any
            // WORD.
            dialog.AlignDword();
            CHECK(dialog.Read<DWORD>() == 0);  // helpID
            CHECK(dialog.Read<DWORD>() == 0);  // exStyle
            CHECK(dialog.Read<DWORD>() == expected.style);
            CHECK(dialog.Read<short>() == expected.x);
            CHECK(dialog.Read<short>() == expected.y);
            CHECK(dialog.Read<short>() == expected.cx);
            CHECK(dialog.Read<short>() == expected.cy);
            CHECK(dialog.Read<DWORD>() == expected.id);
            const std::wstring className = dialog.ReadNameOrOrdinal();
            // The Button class by its predefined ordinal, or by name.
            CHECK((className == L"#128" || lstrcmpiW(className.c_str(), L"Button") == 0));
            CHECK(dialog.ReadNameOrOrdinal() == expected.text);
            CHECK(dialog.Read<WORD>() == 0);  // no creation data
        }
        // Needed because reads past the end give zeros, which would satisfy the comparisons with 0
        // above.
        CHECK_FALSE(dialog.overrun());
    }

    TEST_CASE("the resources are the dialog and one version resource, language neutral") {
        REQUIRE(Plugin().valid());
        const DWORD root = Plugin().Directory(IMAGE_DIRECTORY_ENTRY_RESOURCE).VirtualAddress;
        std::vector<WORD> types;
        // A type with a name is entered as 0, so an unexpected one makes the comparison fail
        // instead of being dropped. Ids are stored in ascending order, which puts 5 before 16.
        for (const auto& entry : ResourceEntries(root, 0)) types.push_back(entry.NameIsString ? 0 : entry.Id);
        CHECK(types == std::vector<WORD>{5, 16});  // RT_DIALOG, RT_VERSION
        const auto type = FindById(ResourceEntries(root, 0), 16);
        REQUIRE(type.has_value());
        const auto names = ResourceEntries(root, type->OffsetToDirectory);
        REQUIRE(names.size() == 1);
        CHECK(names[0].Id == 1);  // VS_VERSION_INFO
        const auto languages = ResourceEntries(root, names[0].OffsetToDirectory);
        REQUIRE(languages.size() == 1);
        CHECK(languages[0].Id == 0);
    }

    TEST_CASE("the file's properties show the project version, the product name and a description in both languages") {
        // As the shell's properties page reads it: through the version library, from the file.
        const std::string path = BenchFolder() + "\\Tervanix.dll";
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        REQUIRE(size > 0);
        std::vector<std::uint8_t> info(size);
        // VerQueryValueW hands out pointers into this buffer, not copies, so info has to outlive
        // everything read below.
        REQUIRE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));

        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        REQUIRE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        REQUIRE(length == sizeof(VS_FIXEDFILEINFO));
        CHECK(fixed->dwSignature == 0xFEEF04BDu);
        // MAKELONG takes the low word first, so the minor number comes before the major: version
        // 1.2 gives 0x00010002. In the second half the patch number is the high word, so patch 3
        // gives 0x00030000.
        const DWORD high = MAKELONG(TERVANIX_VERSION_MINOR, TERVANIX_VERSION_MAJOR);
        const DWORD low = MAKELONG(0, TERVANIX_VERSION_PATCH);
        CHECK(fixed->dwFileVersionMS == high);
        CHECK(fixed->dwFileVersionLS == low);
        CHECK(fixed->dwProductVersionMS == high);
        CHECK(fixed->dwProductVersionLS == low);
        CHECK(fixed->dwFileFlags == 0);
        CHECK(fixed->dwFileOS == VOS_NT_WINDOWS32);
        CHECK(fixed->dwFileType == VFT_DLL);

        // Japanese first: the players' own language, then English, both in UTF-16.
        void* data = nullptr;
        REQUIRE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &data, &length));
        // The length is in bytes here: two pairs of WORDs, each a language and a code page.
        REQUIRE(length == 8);
        const auto* translations = static_cast<const WORD*>(data);
        CHECK(std::vector<WORD>(translations, translations + 4) == std::vector<WORD>{0x411, 1200, 0x409, 1200});

        // The empty wide literal joins the macro's narrow one at compile time and makes the whole
        // text wide.
        const std::wstring version = L"" TERVANIX_VERSION_TEXT;
        struct Value {
            const wchar_t* table;
            const wchar_t* name;
            std::wstring text;
        };
        // The table names are the translation pairs above in hexadecimal: 0x411 and 1200, which is
        // 0x4B0, make "041104b0". A change to one has to be made in the other too.
        const Value values[] = {
            {L"041104b0", L"ProductName", L"Tervanix"},
            {L"041104b0", L"FileDescription",
             L"BMS \u30d7\u30ec\u30a4\u30e4\u30fc\u62e1\u5f35\uff08Ogg \u30ad\u30fc\u97f3\u30fbPNG "
             L"\u753b\u50cf\u30fbBGA \u30e0\u30fc\u30d3\u30fc\uff09"},
            {L"041104b0", L"FileVersion", version},
            {L"041104b0", L"ProductVersion", version},
            {L"041104b0", L"OriginalFilename", L"Tervanix.dll"},
            {L"040904b0", L"ProductName", L"Tervanix"},
            {L"040904b0", L"FileDescription", L"BMS player extensions (Ogg keysounds, PNG pictures, movie BGAs)"},
            {L"040904b0", L"FileVersion", version},
            {L"040904b0", L"ProductVersion", version},
            {L"040904b0", L"OriginalFilename", L"Tervanix.dll"},
        };
        for (const Value& value : values) {
            const std::wstring query = std::wstring(L"\\StringFileInfo\\") + value.table + L"\\" + value.name;
            // Narrowed character by character for the failure message only, which works because
            // the query is plain ASCII.
            CAPTURE(std::string(query.begin(), query.end()));
            REQUIRE(VerQueryValueW(info.data(), query.c_str(), &data, &length));
            CHECK(std::wstring(static_cast<const wchar_t*>(data)) == value.text);
        }
    }
}
