/*
 * Supplies the benchmarks' settings, file lists, clock and result lines. The settings come from
 * environment variables, read anew on each call, with a fallback where one is unset. TimeRounds
 * ties the parts together: it takes the round numbers from the environment, runs the selected ways
 * in rotated order, and prints their seconds once the whole round has run.
 */
#include "tests/perf/benchmark_corpus.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bench/bench.h"

std::string CorpusFolder() {
    const char* folder = std::getenv("TERVANIX_BENCH_CORPUS");
    return folder != nullptr ? folder : "";
}

int BenchRounds() {
    const char* rounds = std::getenv("TERVANIX_BENCH_ROUNDS");
    const int n = rounds != nullptr ? std::atoi(rounds) : 0;
    // atoi gives 0 for text that is no number, so unset, malformed, zero and negative values alike
    // give 5 rounds.
    return n > 0 ? n : 5;
}

int FirstRound() {
    const char* first = std::getenv("TERVANIX_BENCH_FIRST_ROUND");
    const int n = first != nullptr ? std::atoi(first) : 0;
    return n > 0 ? n : 1;
}

bool BenchChecks() {
    const char* check = std::getenv("TERVANIX_BENCH_CHECK");
    // Unset means on, but a set value that atoi reads as 0, even non-numeric text, means off.
    return check == nullptr || std::atoi(check) != 0;
}

std::vector<std::string> CorpusFiles(const char* subfolder, const char* pattern) {
    const std::string folder = CorpusFolder() + "\\" + subfolder + "\\";
    std::vector<std::string> files;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return files;
    do {
        files.push_back(folder + found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    // The search returns names in the file system's order; callers chain fingerprints file by
    // file, so the order has to be fixed.
    std::sort(files.begin(), files.end());
    return files;
}

double Now() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / frequency;
}

bool SitePatched(HostAddress site) {
    for (HostAddress a = site; a < site + 5; ++a) {
        // A single changed byte among the five is enough to count as patched.
        if (ReadByte(a) != ByteBeforeStart(a)) return true;
    }
    std::printf("SKIPPED no patch at %s\n", Hex(site).c_str());
    return false;
}

void PrintResult(const char* name, int round, double seconds) {
    std::printf("RESULT %s %d %.6f\n", name, round, seconds);
    std::fflush(stdout);
}

// TERVANIX_BENCH_ONLY: only the ways whose names hold this text (for a
// profile of one way).
bool Selected(const TimedWay& way) {
    const char* only = std::getenv("TERVANIX_BENCH_ONLY");
    return way.run && (only == nullptr || std::string(way.name).find(only) != std::string::npos);
}

void TimeRounds(const std::vector<TimedWay>& ways) {
    for (int round = FirstRound(); round < FirstRound() + BenchRounds(); ++round) {
        std::vector<double> seconds(ways.size()), parts(ways.size());
        for (std::size_t pass = 0; pass < ways.size(); ++pass) {
            // With three ways, round 1 runs them as 1, 2, 0 and round 2 as 2, 0, 1. The rotation
            // follows the round's number, so it carries on when each process runs one round.
            const std::size_t way = (pass + static_cast<std::size_t>(round)) % ways.size();
            if (!Selected(ways[way])) continue;
            seconds[way] = ways[way].run();
            // Copied at once, since the way's next run overwrites the value behind the pointer.
            if (ways[way].part != nullptr) parts[way] = *ways[way].part;
        }
        for (std::size_t way = 0; way < ways.size(); ++way) {
            if (!Selected(ways[way])) continue;
            PrintResult(ways[way].name, round, seconds[way]);
            if (ways[way].partName != nullptr) PrintResult(ways[way].partName, round, parts[way]);
        }
    }
}

void PrintMemory(const char* name, std::vector<std::size_t> bytes) {
    if (bytes.empty()) return;
    std::sort(bytes.begin(), bytes.end());
    // For an even count this is the upper of the two middle values: of four, the third smallest.
    std::printf("MEMORY %s %zu %zu\n", name, bytes.back(), bytes[bytes.size() / 2]);
    std::fflush(stdout);
}

void PrintFingerprint(const char* name, unsigned long long fingerprint) {
    std::printf("FINGERPRINT %s %016llx\n", name, fingerprint);
    std::fflush(stdout);
}

// Run by scripts/bench.sh only: CTest leaves the benchmark_ scenarios out.
// Its rows hold each load's own decode against the peers: decode-ahead, which
// would do the work on other threads, is off here and timed by scenarios of
// its own.
BENCH_SCENARIO(benchmark_media, .ini = "[Tervanix]\nSoundPrefetch=0\nPicturePrefetch=0\n");
