#include "media/picture/picture_hook.h"

#include <olectl.h>

#include <cstdint>
#include <cstdio>

#include "host/host_call.h"
#include "host/host_profile.h"
#include "host/host_string.h"
#include "host/plugin_log.h"
#include "media/picture/png_decode.h"

namespace {

// The DIB section until the picture takes it over.
class DibSection {
public:
    explicit DibSection(HBITMAP bitmap) : bitmap_(bitmap) {}
    ~DibSection() {
        if (bitmap_ != nullptr) DeleteObject(bitmap_);
    }
    DibSection(const DibSection&) = delete;
    DibSection& operator=(const DibSection&) = delete;
    HBITMAP get() const { return bitmap_; }
    void Detach() { bitmap_ = nullptr; }

private:
    HBITMAP bitmap_;
};

// A 32-bit process cannot map more than this; GDI's own size arithmetic is
// not trusted to notice a product that wraps.
constexpr std::uint64_t kMaxDibBytes = 0x7FFFFFFF;

// The picture's file through the system's own calls: under Wine the C
// runtime's fopen and fclose cost twice CreateFile and CloseHandle, which a
// small picture's load notices.
class Win32PngSource final : public PngFileSource {
public:
    ~Win32PngSource() { Close(); }
    bool Open(const char* path) override {
        Close();
        // The sharing the C runtime's fopen asks for.
        file_ = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        position_ = 0;
        return file_ != INVALID_HANDLE_VALUE;
    }
    std::size_t Read(void* out, std::size_t bytes) override {
        DWORD read = 0;
        const DWORD asked = bytes > MAXDWORD ? MAXDWORD : static_cast<DWORD>(bytes);
        if (!ReadFile(file_, out, asked, &read, nullptr)) return 0;
        position_ += read;
        return read;
    }
    std::uint64_t Remaining() override {
        LARGE_INTEGER size;
        if (!GetFileSizeEx(file_, &size) || static_cast<std::uint64_t>(size.QuadPart) < position_) return 0;
        return static_cast<std::uint64_t>(size.QuadPart) - position_;
    }
    void Close() override {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::uint64_t position_ = 0;
};

HRESULT Ended(PngPictureReport& report, PictureStop stop, HRESULT result) {
    report.stop = stop;
    return result;
}

const char* RefusalText(PngRefusal refusal) {
    switch (refusal) {
    case PngRefusal::noReader:
        return "no memory for libpng";
    case PngRefusal::cannotOpen:
        return "the file does not open";
    case PngRefusal::notPng:
        return "not a PNG";
    case PngRefusal::noMemory:
        return "no memory to read the file";
    case PngRefusal::damaged:
        return "damaged PNG header, or too large for libpng";
    case PngRefusal::none:
        break;
    }
    return "refused";
}

// One line: the name asked and what answered.
void LogPictureLoad(const VARIANT& fileName, const PngPictureReport& report, bool decoded, HRESULT result) noexcept {
    char name[1100];
    if (fileName.vt == VT_BSTR) {
        std::snprintf(name, sizeof name, "%s", PluginLog::Name(fileName.bstrVal).Text());
    } else {
        std::snprintf(name, sizeof name, "(a VARIANT of type 0x%04x)", static_cast<unsigned>(fileName.vt));
    }
    if (decoded) {
        PluginLog::Line("picture %s: plug-in decoded PNG, %lux%lu%s", name, static_cast<unsigned long>(report.width),
                        static_cast<unsigned long>(report.height),
                        report.stop == PictureStop::rowsCutShort ? ", cut short: the rows after the error are black"
                                                                 : "");
        return;
    }
    char why[96];
    switch (report.stop) {
    case PictureStop::notFileName:
        std::snprintf(why, sizeof why, "not a plain file name");
        break;
    case PictureStop::refused:
        std::snprintf(why, sizeof why, "%s", RefusalText(report.refusal));
        break;
    case PictureStop::tooLarge:
        std::snprintf(why, sizeof why, "PNG of %lux%lu, too large", static_cast<unsigned long>(report.width),
                      static_cast<unsigned long>(report.height));
        break;
    case PictureStop::noBitmap:
        std::snprintf(why, sizeof why, "no bitmap for the PNG");
        break;
    case PictureStop::pictureRefused:
        std::snprintf(why, sizeof why, "no OLE picture for the PNG");
        break;
    default:
        std::snprintf(why, sizeof why, "failed inside the plug-in");
        break;
    }
    if (SUCCEEDED(result)) {
        PluginLog::Line("picture %s: host's method (%s): loaded", name, why);
    } else {
        PluginLog::Line("picture %s: host's method (%s): failed 0x%08lx", name, why,
                        static_cast<unsigned long>(result));
    }
}

bool OpenNamedPng(PngFile& reader, const VARIANT& fileName) {
    HostString name = HostString::Borrow(fileName.bstrVal);
    HostString path = name.ToAnsi();
    return reader.Open(path.AnsiText());
}

}  // namespace

HRESULT LoadPngPicture(const VARIANT& fileName, IPictureDisp** picture, PngPictureReport* report) {
    PngPictureReport ignored;
    PngPictureReport& out = report != nullptr ? *report : ignored;
    out.stop = PictureStop::failed;
    // The whole type code: VT_BSTR with a modifier flag is not a plain name.
    if (fileName.vt != VT_BSTR) return Ended(out, PictureStop::notFileName, E_FAIL);
    Win32PngSource file;
    PngFile reader(file);
    if (!OpenNamedPng(reader, fileName)) {
        out.refusal = reader.Refusal();
        return Ended(out, PictureStop::refused, E_FAIL);
    }
    out.width = reader.Width();
    out.height = reader.Height();
    if (std::uint64_t(reader.Width()) * reader.Height() * 4 > kMaxDibBytes) {
        return Ended(out, PictureStop::tooLarge, E_FAIL);
    }

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(reader.Width());
    info.bmiHeader.biHeight = static_cast<LONG>(reader.Height());  // positive: bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    DibSection bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0));
    if (bitmap.get() == nullptr) return Ended(out, PictureStop::noBitmap, E_FAIL);

    // A failure here keeps the rows decoded before it: the picture is made all the same.
    const bool whole = reader.ReadRows(static_cast<std::uint8_t*>(pixels));

    PICTDESC desc{};
    desc.cbSizeofstruct = sizeof desc;
    desc.picType = PICTYPE_BITMAP;
    desc.bmp.hbitmap = bitmap.get();
    desc.bmp.hpal = nullptr;
    const HRESULT result = OleCreatePictureIndirect(&desc, IID_IPictureDisp, TRUE, reinterpret_cast<void**>(picture));
    if (FAILED(result)) return Ended(out, PictureStop::pictureRefused, result);
    // With fOwn the picture deletes the bitmap when it is released.
    bitmap.Detach();
    return Ended(out, whole ? PictureStop::decoded : PictureStop::rowsCutShort, result);
}

extern "C" HRESULT __stdcall PictureLoadHook(void* object, VARIANT fileName, VARIANT second, VARIANT third,
                                             VARIANT fourth, VARIANT fifth, IPictureDisp** picture) {
    HRESULT result = E_FAIL;
    PngPictureReport report;
    try {
        result = LoadPngPicture(fileName, picture, &report);
    } catch (...) {
        // Nothing may unwind into the host: any failure is the host's method's turn.
        report.stop = PictureStop::failed;
    }
    const bool decoded = SUCCEEDED(result);
    if (!decoded) {
        // The VARIANTs go on bit for bit, as the host pushed them.
        result = CallSlot(HostObject(HostProfile::hostPictureLoader), HostProfile::Slot::pictureLoaderLoad, fileName,
                          second, third, fourth, fifth, picture);
    }
    if (PluginLog::On()) LogPictureLoad(fileName, report, decoded, result);
    return result;
}
