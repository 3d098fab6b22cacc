#include "media/picture/picture_hook.h"

#include <olectl.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/host_call.h"
#include "host/host_profile.h"
#include "host/host_string.h"
#include "host/plugin_log.h"
#include "media/lookup/alternative_file.h"
#include "media/lookup/folder_snapshot.h"
#include "media/picture/picture_ahead.h"
#include "media/picture/png_decode.h"
#include "media/picture/win32_png_source.h"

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
        PluginLog::Line("picture %s: plug-in decoded PNG, %lux%lu%s%s", name, static_cast<unsigned long>(report.width),
                        static_cast<unsigned long>(report.height),
                        report.stop == PictureStop::rowsCutShort ? ", cut short: the rows after the error are black"
                                                                 : "",
                        report.ahead ? "; decoded ahead" : "");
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

// The picture's file as the BGA lookup's listing sees it, for decode-ahead;
// `found` stays without a listing when none stands for its folder.
void DescribeForAhead(const char* path, FoundFile& found) {
    if (path == nullptr || !PicturesAhead().Enabled()) return;
    found.path = path;
    found.extensions = PictureExtensions;
    if (!SplitForListing(found.path, found.folder, found.name) || !NameCanBeJudged(found.name) ||
        DecodeAhead::Declined(PicturesAhead(), found.folder)) {
        // Nothing to decode ahead: not even the folder's attribute query,
        // which a chart's every picture would pay on one core.
        found.folder.clear();
        return;
    }
    found.listing = LookupSnapshots().Current(found.folder);
}

// A DIB section as the host's pictures have it: 32 bits, bottom-up. Null
// when GDI refuses it.
DibSection NewBitmap(std::uint32_t width, std::uint32_t height, void*& pixels) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    info.bmiHeader.biHeight = static_cast<LONG>(height);  // positive: bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    pixels = nullptr;
    return DibSection(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0));
}

// The picture over the bitmap, which it then owns.
HRESULT MakePicture(DibSection& bitmap, IPictureDisp** picture) {
    PICTDESC desc{};
    desc.cbSizeofstruct = sizeof desc;
    desc.picType = PICTYPE_BITMAP;
    desc.bmp.hbitmap = bitmap.get();
    desc.bmp.hpal = nullptr;
    const HRESULT result = OleCreatePictureIndirect(&desc, IID_IPictureDisp, TRUE, reinterpret_cast<void**>(picture));
    // With fOwn the picture deletes the bitmap when it is released.
    if (SUCCEEDED(result)) bitmap.Detach();
    return result;
}

// The picture from rows decoded ahead: only the DIB section, the copy and
// the picture are left for the host's thread.
HRESULT PictureFromRows(const RowsAhead& rows, IPictureDisp** picture, PngPictureReport& out) {
    out.width = rows.width;
    out.height = rows.height;
    out.ahead = true;
    void* pixels = nullptr;
    DibSection bitmap = NewBitmap(rows.width, rows.height, pixels);
    if (bitmap.get() == nullptr) return Ended(out, PictureStop::noBitmap, E_FAIL);
    std::memcpy(pixels, rows.memory.get(), std::size_t{rows.width} * rows.height * 4);
    const HRESULT result = MakePicture(bitmap, picture);
    if (FAILED(result)) return Ended(out, PictureStop::pictureRefused, result);
    return Ended(out, PictureStop::decoded, result);
}

// The PNG path on the host's thread alone, from the converted path.
HRESULT DecodePicture(PngFile& reader, DecodeAhead::Request& request, IPictureDisp** picture, PngPictureReport& out) {
    out.width = reader.Width();
    out.height = reader.Height();
    if (std::uint64_t(reader.Width()) * reader.Height() * 4 > kMaxDibBytes) {
        return Ended(out, PictureStop::tooLarge, E_FAIL);
    }
    void* pixels = nullptr;
    DibSection bitmap = NewBitmap(reader.Width(), reader.Height(), pixels);
    if (bitmap.get() == nullptr) return Ended(out, PictureStop::noBitmap, E_FAIL);
    // A PNG that is decoded: the folder's other pictures are decoded on the
    // spare cores while this one is, which a folder led by its largest
    // pictures would otherwise wait for.
    request.Finish(true);

    // A failure here keeps the rows decoded before it: the picture is made all the same.
    const bool whole = reader.ReadRows(static_cast<std::uint8_t*>(pixels));

    const HRESULT result = MakePicture(bitmap, picture);
    if (FAILED(result)) return Ended(out, PictureStop::pictureRefused, result);
    return Ended(out, whole ? PictureStop::decoded : PictureStop::rowsCutShort, result);
}

}  // namespace

HRESULT LoadPngPicture(const VARIANT& fileName, IPictureDisp** picture, PngPictureReport* report) {
    PngPictureReport ignored;
    PngPictureReport& out = report != nullptr ? *report : ignored;
    out.stop = PictureStop::failed;
    // The whole type code: VT_BSTR with a modifier flag is not a plain name.
    if (fileName.vt != VT_BSTR) return Ended(out, PictureStop::notFileName, E_FAIL);
    FoundFile found;
    Win32PngSource file;
    PngFile reader(file);
    HostString name = HostString::Borrow(fileName.bstrVal);
    HostString path = name.ToAnsi();
    DescribeForAhead(path.AnsiText(), found);
    DecodeAhead::Request request(found, PicturesAhead());
    const auto* rows = static_cast<const RowsAhead*>(request.Result());
    const bool opened = rows == nullptr && reader.Open(path.AnsiText());
    // The path is done with: the file is open, or was decoded ahead.
    path.Release();
    if (rows != nullptr) {
        const HRESULT result = PictureFromRows(*rows, picture, out);
        request.Finish(true);
        return result;
    }
    if (!opened) {
        out.refusal = reader.Refusal();
        return Ended(out, PictureStop::refused, E_FAIL);
    }
    return DecodePicture(reader, request, picture, out);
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
