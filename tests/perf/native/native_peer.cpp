// native_peer sound|png ROUNDS FILE...
// Decodes the files natively with the bare loops, one round after another, and
// prints per round "RESULT <case> <round> <seconds>" and, once, the output's
// fingerprint, in the lines the benchmark's table reads.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/perf/bare_decode.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: native_peer sound|png ROUNDS FILE...\n");
        return 2;
    }
    const bool sound = std::strcmp(argv[1], "sound") == 0;
    // A count that atoi reads as 0 or less runs no round and still exits with 0.
    const int rounds = std::atoi(argv[2]);
    // Both output blocks are made and zero-filled before the clock starts and reused for each
    // file, so their allocation is never timed.
    std::vector<char> block(64 << 20);
    PixelBlock pixels{std::vector<std::uint8_t>(16 << 20)};
    std::vector<std::uint8_t*> rows;
    for (int round = 1; round <= rounds; ++round) {
        std::uint64_t fingerprint = 0;
        double seconds = 0;
        for (int i = 3; i < argc; ++i) {
            const auto start = std::chrono::steady_clock::now();
            std::size_t bytes = 0;
            if (sound) {
                const long n = BareOggDecode(argv[i], block.data(), static_cast<long>(block.size()));
                // The comma operator drops fprintf's result and returns 1, so a failing file ends
                // the run before its round prints a line.
                if (n < 0) return std::fprintf(stderr, "native_peer: %s does not decode\n", argv[i]), 1;
                bytes = static_cast<std::size_t>(n);
            } else {
                if (!BarePngDecode(argv[i], &PixelBlock::Target, &pixels, rows))
                    return std::fprintf(stderr, "native_peer: %s does not decode\n", argv[i]), 1;
                // Four bytes a pixel: a 64x64 picture gives 16,384 bytes.
                bytes = std::size_t(pixels.width) * pixels.height * 4;
            }
            // The clock is read before the fingerprint is taken, so hashing stays out of the
            // seconds.
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const void* output = sound ? static_cast<const void*>(block.data()) : pixels.bytes.data();
            // Chained in argument order: the same files in another order give another value, so a
            // comparison needs the order CorpusFiles sorts them in.
            if (round == 1) fingerprint = fingerprint * 31 + Fingerprint(output, bytes);
        }
        std::printf("RESULT %s_native %d %.6f\n", sound ? "sound" : "png", round, seconds);
        if (round == 1)
            std::printf("FINGERPRINT %s_native %016llx\n", sound ? "sound" : "png", (unsigned long long)fingerprint);
    }
    return 0;
}
