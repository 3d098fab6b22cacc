// The corpus the benchmark driver made (scripts/bench.sh), as the in-process
// measurements see it, and the lines they print for the driver's table.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host/host_profile.h"

// The corpus folder (Windows path), from TERVANIX_BENCH_CORPUS; empty if unset.
std::string CorpusFolder();
// Timed rounds per case, from TERVANIX_BENCH_ROUNDS (default 5), numbered
// from TERVANIX_BENCH_FIRST_ROUND (default 1): the driver may run one round per
// process, interleaved with the native peers' rounds.
int BenchRounds();
int FirstRound();
// Whether to run the untimed round that compares the outputs and measures the
// memory (TERVANIX_BENCH_CHECK, default on; the driver's first round only).
bool BenchChecks();
// Full paths of the files matching pattern in a corpus subfolder, sorted.
std::vector<std::string> CorpusFiles(const char* subfolder, const char* pattern);

// Whether the start wrote the site: the hook's half of a case is measured
// only when the plug-in has its patch there.
bool SitePatched(HostAddress site);

// Seconds on the performance counter.
double Now();

// One way of doing a case's work: one pass over the files, returning the
// seconds it took; a way without run is left out. A way may also time a part
// of its work (the lookup of a load): after each run, *part holds its seconds,
// printed under partName.
struct TimedWay {
    const char* name;
    std::function<double()> run;
    const char* partName = nullptr;
    const double* part = nullptr;
};
// Every round runs each way once, rotating which goes first so that the
// machine's drift falls on all alike, and prints each way's seconds.
void TimeRounds(const std::vector<TimedWay>& ways);

// "RESULT <case> <round> <seconds>", "MEMORY <case> <max> <median>",
// "FINGERPRINT <case> <hex>": the driver's table is made from these lines.
void PrintResult(const char* name, int round, double seconds);
void PrintMemory(const char* name, std::vector<std::size_t> bytes);
void PrintFingerprint(const char* name, unsigned long long fingerprint);
