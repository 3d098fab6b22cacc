// The alternative-file lookup of a chart's keysounds: ResolveAlternativeFile
// against the bare GetFileAttributesA calls it has to make for the same names,
// one per sound extension tried.
#include <doctest/doctest.h>

#include <windows.h>

#include <cstdio>

#include "media/lookup/alternative_file.h"
#include "tests/perf/benchmark_corpus.h"

namespace {

struct LookupCase {
    std::string named;                    // what the chart names (.wav)
    std::vector<std::string> candidates;  // every name the lookup asks for
};

std::vector<LookupCase> Cases(const char* prefix, std::size_t count) {
    std::vector<LookupCase> cases;
    const std::string folder = CorpusFolder() + "\\lookup\\";
    for (std::size_t i = 1; i <= count; ++i) {
        char base[16];
        std::snprintf(base, sizeof base, "%s%04u", prefix, static_cast<unsigned>(i));
        LookupCase c{folder + base + ".wav", {}};
        for (const char* const* e = SoundExtensions; *e != nullptr; ++e) c.candidates.push_back(folder + base + *e);
        cases.push_back(std::move(c));
    }
    return cases;
}

void Measure(const char* hookName, const char* bareName, const std::vector<LookupCase>& cases, bool found) {
    for (const LookupCase& c : cases) {  // untimed: the answers are right
        if (!BenchChecks()) break;
        std::string path = c.named;
        REQUIRE(ResolveAlternativeFile(path, SoundExtensions) == found);
        CHECK(path == (found ? c.candidates.back() : c.named));
    }
    for (int round = FirstRound(); round < FirstRound() + BenchRounds(); ++round) {
        double lookup = 0, bare = 0;
        // Name by name, alternating which goes first, so that both see the
        // same state of the file system's caches.
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const LookupCase& c = cases[i];
            for (int pass = 0; pass < 2; ++pass) {
                const double start = Now();
                if ((pass == 0) == (i % 2 == 0)) {
                    std::string path = c.named;
                    ResolveAlternativeFile(path, SoundExtensions);
                    lookup += Now() - start;
                } else {
                    for (const std::string& candidate : c.candidates) GetFileAttributesA(candidate.c_str());
                    bare += Now() - start;
                }
            }
        }
        PrintResult(hookName, round, lookup);
        PrintResult(bareName, round, bare);
    }
}

}  // namespace

TEST_SUITE("benchmark_media") {

    TEST_CASE("lookup: ResolveAlternativeFile against its GetFileAttributesA calls") {
        REQUIRE_MESSAGE(!CorpusFolder().empty(), "run through scripts/bench.sh");
        const std::size_t count = CorpusFiles("lookup", "*.flac").size();
        REQUIRE(count > 0);
        Measure("lookup_last", "lookup_last_bare", Cases("f", count), true);
        Measure("lookup_none", "lookup_none_bare", Cases("m", count), false);
    }

}  // TEST_SUITE
