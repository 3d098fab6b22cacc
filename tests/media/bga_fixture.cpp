/*
 * Drives a picture load through the host's entry points and records what reaches the loader's
 * body. InstallLoaderStandIn leads that body to RecordingLoader, which adds its arguments to the
 * one record behind Loader() and returns the result set there. The three call helpers build a host
 * string, a surface variable and a filled description, enter the host through CallHost and leave
 * the clean-up and string checks to Finish. The record lives as long as the process, so tests
 * clear its calls and put back its result themselves.
 */
#include "tests/media/bga_fixture.h"

#include <oleauto.h>

#include <doctest/doctest.h>

#include <cstring>

#include "bench/bench.h"

namespace HP = HostProfile;

namespace {

std::int16_t __stdcall RecordingLoader(void** path, void** surface, void* desc) {
    BSTR text = static_cast<BSTR>(*path);
    // The text is copied because the string may be freed as soon as this call returns.
    const std::wstring name(text, SysStringLen(text));
    const DWORD attributes = GetFileAttributesW(name.c_str());
    const bool isFile = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    // The string count has to be taken here, while a string made just for this call is still
    // alive.
    Loader().calls.push_back({name, path, surface, desc, LiveRuntimeStrings(), isFile});
    return Loader().result;
}

}  // namespace

LoaderRecord& Loader() {
    static LoaderRecord record;
    return record;
}

void InstallLoaderStandIn() {
    // The bench's body undoes the prologue in its first three bytes
    // (mov esp, ebp; pop ebp) and goes on into whatever stands here.
    InstallJump(HP::hostBgaLoaderBody + 3, reinterpret_cast<const void*>(&RecordingLoader));
}

ChartFolder::ChartFolder(std::initializer_list<const wchar_t*> files, std::initializer_list<const wchar_t*> folders) {
    // Counts up over the whole process, so two folders in one run never share files: chart1, then
    // chart2.
    static int made = 0;
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    folder_ = exe;
    folder_.resize(folder_.rfind(L'\\'));
    folder_ += L"\\bga";
    CreateDirectoryW(folder_.c_str(), nullptr);
    folder_ += L"\\chart" + std::to_wstring(++made);
    CreateDirectoryW(folder_.c_str(), nullptr);
    for (const wchar_t* name : files) {
        HANDLE file =
            CreateFileW(Path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // CREATE_NEW fails on a file that is already there; that file then stays and there is no
        // handle to close.
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    for (const wchar_t* name : folders) CreateDirectoryW(Path(name).c_str(), nullptr);
}

std::array<std::uint8_t, 232> DirtyDesc() {
    std::array<std::uint8_t, 232> desc;
    // A filler other than zero shows both a record left alone, by comparison with a fresh one, and
    // bytes carried over into another record.
    desc.fill(0xCC);
    return desc;
}

std::uint32_t DescField(const std::uint8_t* desc, std::size_t offset) {
    std::uint32_t value;
    // Copying the four bytes avoids any demand on the alignment of desc + offset.
    std::memcpy(&value, desc + offset, 4);
    return value;
}

namespace {

BgaCall Finish(void* hostText, const BoundaryResult& result, void* surface) {
    FreeHostString(hostText);
    CHECK(LiveRuntimeStrings() == 0);
    CHECK(RuntimeFreeErrors() == 0);
    return {result, surface};
}

}  // namespace

BgaCall CallBgaLoader(const std::wstring& named) {
    void* hostText = MakeHostString(named.c_str());
    void* variable = hostText;
    void* surface = nullptr;
    std::array<std::uint8_t, 232> desc = DirtyDesc();
    const BoundaryResult r =
        CallHost({.target = HP::hostBgaLoader, .args = {Address(&variable), Address(&surface), Address(desc.data())}});
    CHECK(variable == hostText);
    return Finish(hostText, r, surface);
}

BgaCall CallSlotLoad(std::int32_t BMSID, const std::wstring& named) {
    void* hostText = MakeHostString(named.c_str());
    void* variable = hostText;
    void* surface = nullptr;
    std::array<std::uint8_t, 232> desc = DirtyDesc();
    std::uint32_t frame[4] = {};
    // The offset counts bytes and the frame holds dwords, hence the division. Passing the frame as
    // ebp lets the host's code at the call find the BMSID there.
    frame[HP::hostSlotLoadBmsidFrameOffset / 4] = static_cast<std::uint32_t>(BMSID);
    const BoundaryResult r = CallHost({.target = HP::hostBgaSlotLoadCall,
                                       .jump = true,
                                       .args = {Address(&variable), Address(&surface), Address(desc.data())},
                                       .ebp = Address(frame)});
    CHECK(variable == hostText);
    return Finish(hostText, r, surface);
}

BgaCall CallPictureSite(const std::wstring& named) {
    void* hostText = MakeHostString(named.c_str());
    void* surface = nullptr;
    std::array<std::uint8_t, 232> desc = DirtyDesc();
    // The argument order differs from the loader's: the string itself rather than its variable,
    // then the record, then the surface variable.
    const BoundaryResult r = CallHost({.target = HP::hostBgaPictureSites[0].site,
                                       .jump = true,
                                       .args = {Address(hostText), Address(desc.data()), Address(&surface)}});
    return Finish(hostText, r, surface);
}
