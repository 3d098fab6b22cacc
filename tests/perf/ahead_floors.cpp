/*
 * Splits the list of paths into one contiguous share per thread, has the threads read their shares
 * at the same time, and times the span from before the first thread starts until the last one
 * ends.
 */
#include "tests/perf/ahead_floors.h"

#include <doctest/doctest.h>

#include <windows.h>

#include <cstddef>

#include "tests/perf/benchmark_corpus.h"

double FilesAlone(const std::vector<std::wstring>& paths, int threads) {
    struct Share {
        const std::vector<std::wstring>* paths;
        std::size_t from;
        std::size_t to;
    };
    const auto readShare = [](void* argument) WINAPI -> DWORD {
        const auto* share = static_cast<const Share*>(argument);
        std::vector<char> bytes(1u << 20);
        for (std::size_t i = share->from; i < share->to; ++i) {
            HANDLE file = CreateFileW((*share->paths)[i].c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE) continue;
            DWORD read = 0;
            // At end of file ReadFile succeeds with zero bytes read, which ends the loop; the
            // bytes themselves are discarded.
            while (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read != 0) {
            }
            CloseHandle(file);
        }
        return 0;
    };
    std::vector<Share> shares;
    for (int t = 0; t < threads; ++t) {
        // Multiplying before dividing leaves no gap or overlap: 10 paths on 4 threads give 0-2,
        // 2-5, 5-7 and 7-10, end excluded.
        shares.push_back({&paths, paths.size() * static_cast<std::size_t>(t) / static_cast<std::size_t>(threads),
                          paths.size() * static_cast<std::size_t>(t + 1) / static_cast<std::size_t>(threads)});
    }
    std::vector<HANDLE> running;
    const double start = Now();
    // Threads keep pointers into shares, so it must not grow from here on.
    for (Share& share : shares) {
        HANDLE thread = CreateThread(nullptr, 0, readShare, &share, 0, nullptr);
        REQUIRE(thread != nullptr);
        running.push_back(thread);
    }
    // One wait takes at most 64 handles, which bounds threads.
    WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(), TRUE, INFINITE);
    const double seconds = Now() - start;
    for (HANDLE thread : running) CloseHandle(thread);
    return seconds;
}
