/*
 * Each recorder calls the real function first, appends the arguments and the result to a vector,
 * and returns that result unchanged. The vectors have no lock; the counter alone is meant for
 * other threads.
 */
#include "tests/config/profile_recorder.h"

#include "bench/bench.h"

namespace {

using WriteString = BOOL(WINAPI*)(LPCSTR, LPCSTR, LPCSTR, LPCSTR);
using ReadInt = UINT(WINAPI*)(LPCSTR, LPCSTR, INT, LPCSTR);

// For the rest of the scenario's run.
ScopedImport<WriteString> gWrite;
ScopedImport<ReadInt> gRead;
std::vector<ProfileWrite> gWrites;
std::vector<ProfileRead> gReads;
volatile LONG gWriteCount = 0;

std::string Text(LPCSTR text) { return text ? text : "(null)"; }

BOOL WINAPI RecordWrite(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
    const BOOL result = gWrite.real()(section, key, value, file);
    gWrites.push_back({Text(section), Text(key), Text(value), Text(file), result});
    // Counted after the entry is stored, so a count of 6 means six writes are already recorded.
    InterlockedIncrement(&gWriteCount);
    return result;
}

UINT WINAPI RecordRead(LPCSTR section, LPCSTR key, INT fallback, LPCSTR file) {
    const UINT value = gRead.real()(section, key, fallback, file);
    gReads.push_back({Text(section), Text(key), value});
    return value;
}

}  // namespace

bool RecordProfileCalls() {
    const bool write = gWrite.Redirect("kernel32.dll", "WritePrivateProfileStringA", &RecordWrite);
    const bool read = gRead.Redirect("kernel32.dll", "GetPrivateProfileIntA", &RecordRead);
    return write && read;
}

const std::vector<ProfileWrite>& ProfileWrites() { return gWrites; }
const std::vector<ProfileRead>& ProfileReads() { return gReads; }
// Swapping 0 for 0 leaves the counter as it is, which makes this an atomic read.
LONG ProfileWriteCount() { return InterlockedCompareExchange(&gWriteCount, 0, 0); }
