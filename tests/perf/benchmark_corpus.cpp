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
    return n > 0 ? n : 5;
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
        if (ReadByte(a) != ByteBeforeStart(a)) return true;
    }
    std::printf("SKIPPED no patch at %s\n", Hex(site).c_str());
    return false;
}

void PrintResult(const char* name, int round, double seconds) {
    std::printf("RESULT %s %d %.6f\n", name, round, seconds);
    std::fflush(stdout);
}

void TimeRounds(const std::vector<TimedWay>& ways) {
    for (int round = 1; round <= BenchRounds(); ++round) {
        std::vector<double> seconds(ways.size());
        for (std::size_t pass = 0; pass < ways.size(); ++pass) {
            const std::size_t way = (pass + static_cast<std::size_t>(round)) % ways.size();
            if (ways[way].run) seconds[way] = ways[way].run();
        }
        for (std::size_t way = 0; way < ways.size(); ++way) {
            if (ways[way].run) PrintResult(ways[way].name, round, seconds[way]);
        }
    }
}

void PrintMemory(const char* name, std::vector<std::size_t> bytes) {
    if (bytes.empty()) return;
    std::sort(bytes.begin(), bytes.end());
    std::printf("MEMORY %s %zu %zu\n", name, bytes.back(), bytes[bytes.size() / 2]);
    std::fflush(stdout);
}

void PrintFingerprint(const char* name, unsigned long long fingerprint) {
    std::printf("FINGERPRINT %s %016llx\n", name, fingerprint);
    std::fflush(stdout);
}

// Run by scripts/bench.sh only: CTest leaves the benchmark_ scenarios out.
BENCH_SCENARIO(benchmark_media, .ini = "[Tervanix]\n");
