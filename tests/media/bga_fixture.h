// The bench's side of a BGA picture load: the host loader's body as a
// recording stand-in and a chart folder of real files (mDDraw and the
// surfaces it makes: bench/host_directdraw.h).
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "bench/boundary.h"
#include "bench/host_directdraw.h"

// One run of the host loader's body, as it saw its arguments.
struct LoaderCall {
    std::wstring path;  // the text of the host string in the path variable
    void** pathVariable;
    void** surface;
    void* desc;
    std::size_t liveStrings;  // runtime strings alive while the body ran
    bool fileExists;          // the path names a file
};

// The stand-in's record and the 16-bit result it gives.
struct LoaderRecord {
    std::vector<LoaderCall> calls;
    std::int16_t result = -1;
};
LoaderRecord& Loader();
// Puts the recording stand-in behind the bench's loader body (a scenario's prepare).
void InstallLoaderStandIn();

// A folder of its own under the bench, holding the named files (empty) and
// folders; names may be any Unicode text.
class ChartFolder {
public:
    ChartFolder(std::initializer_list<const wchar_t*> files, std::initializer_list<const wchar_t*> folders = {});
    std::wstring Path(const wchar_t* name) const { return folder_ + L"\\" + name; }
    const std::wstring& Folder() const { return folder_; }

private:
    std::wstring folder_;
};

// A chart's folder, the name the chart gives, and the file the lookup is to
// find (nullptr: none).
struct ChartCase {
    const char* what;
    const wchar_t* named;
    std::initializer_list<const wchar_t*> files;
    std::initializer_list<const wchar_t*> folders;
    const wchar_t* expected;
};

// A surface description record as the host fills it before a load.
std::array<std::uint8_t, 232> DirtyDesc();
std::uint32_t DescField(const std::uint8_t* desc, std::size_t offset);

// One BGA load as the host makes it, for tests that look at its outcome: the
// 16-bit or HRESULT answer and the surface variable after it. Each checks the
// host-boundary contract on the way (CallHost) and leaves no runtime string.
struct BgaCall {
    BoundaryResult result;
    void* surface;
};
// The host's call of its BGA loader, with a host string variable naming the file.
BgaCall CallBgaLoader(const std::wstring& named);
// The host's per-slot load call (patched with BGAMovie), with the slot's BMSID
// in the host routine's frame.
BgaCall CallSlotLoad(std::int32_t BMSID, const std::wstring& named);
// The first of the four picture sites, with the host string itself pushed.
BgaCall CallPictureSite(const std::wstring& named);
