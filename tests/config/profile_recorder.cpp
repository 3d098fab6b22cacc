#include "tests/config/profile_recorder.h"

#include "bench/bench.h"

namespace {

using WriteString = BOOL(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, LPCSTR);
using ReadInt = UINT(WINAPI*)(LPCSTR, LPCSTR, INT, LPCSTR);

WriteString gRealWrite = nullptr;
ReadInt gRealRead = nullptr;
std::vector<ProfileWrite> gWrites;
std::vector<ProfileRead> gReads;
volatile LONG gWriteCount = 0;

std::string Text(LPCSTR text) { return text ? text : "(null)"; }

BOOL WINAPI RecordWrite(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
    const BOOL result = gRealWrite(section, key, value, file);
    gWrites.push_back({Text(section), Text(key), Text(value), Text(file), result});
    InterlockedIncrement(&gWriteCount);
    return result;
}

UINT WINAPI RecordRead(LPCSTR section, LPCSTR key, INT fallback, LPCSTR file) {
    const UINT value = gRealRead(section, key, fallback, file);
    gReads.push_back({Text(section), Text(key), value});
    return value;
}

}  // namespace

bool RecordProfileCalls() {
    gRealWrite = reinterpret_cast<WriteString>(
        PatchPluginImport("kernel32.dll", "WritePrivateProfileStringA", reinterpret_cast<const void*>(&RecordWrite)));
    gRealRead = reinterpret_cast<ReadInt>(
        PatchPluginImport("kernel32.dll", "GetPrivateProfileIntA", reinterpret_cast<const void*>(&RecordRead)));
    return gRealWrite != nullptr && gRealRead != nullptr;
}

const std::vector<ProfileWrite>& ProfileWrites() { return gWrites; }
const std::vector<ProfileRead>& ProfileReads() { return gReads; }
LONG ProfileWriteCount() { return InterlockedCompareExchange(&gWriteCount, 0, 0); }
