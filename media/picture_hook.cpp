#include "media/picture_hook.h"

#include <olectl.h>

#include <cstdint>

#include "host/host_call.h"
#include "host/host_profile.h"
#include "host/host_string.h"
#include "media/png_decode.h"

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

bool OpenNamedPng(PngFile& reader, const VARIANT& fileName) {
    HostString name = HostString::Borrow(fileName.bstrVal);
    HostString path = name.ToAnsi();
    return reader.Open(path.AnsiText());
}

}  // namespace

HRESULT LoadPngPicture(const VARIANT& fileName, IPictureDisp** picture) {
    // The whole type code: VT_BSTR with a modifier flag is not a plain name.
    if (fileName.vt != VT_BSTR) return E_FAIL;
    Win32PngSource file;
    PngFile reader(file);
    if (!OpenNamedPng(reader, fileName)) return E_FAIL;
    if (std::uint64_t(reader.Width()) * reader.Height() * 4 > kMaxDibBytes) return E_FAIL;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(reader.Width());
    info.bmiHeader.biHeight = static_cast<LONG>(reader.Height());  // positive: bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    DibSection bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0));
    if (bitmap.get() == nullptr) return E_FAIL;

    // A failure here keeps the rows decoded before it: the picture is made all the same.
    reader.ReadRows(static_cast<std::uint8_t*>(pixels));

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

extern "C" HRESULT __stdcall PictureLoadHook(void* object, VARIANT fileName, VARIANT second, VARIANT third,
                                             VARIANT fourth, VARIANT fifth, IPictureDisp** picture) {
    HRESULT result = E_FAIL;
    try {
        result = LoadPngPicture(fileName, picture);
    } catch (...) {
        // Nothing may unwind into the host: any failure is the host's method's turn.
    }
    if (SUCCEEDED(result)) return result;
    // The VARIANTs go on bit for bit, as the host pushed them.
    return CallSlot(HostObject(HostProfile::hostPictureLoader), HostProfile::Slot::pictureLoaderLoad, fileName,
                    second, third, fourth, fifth, picture);
}
