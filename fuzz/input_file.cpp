#include "fuzz/input_file.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

// Unlinked as soon as it is made and reached through this process's own
// descriptor: libFuzzer ends most runs with _Exit, which runs no destructor,
// and every run left a file in /tmp.
struct InputFile {
    std::string path;
    InputFile() {
        char name[] = "/tmp/tervanix-fuzz-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) std::abort();
        unlink(name);
        path = "/proc/self/fd/" + std::to_string(fd);
    }
};

}  // namespace

const char* WriteInputFile(const std::uint8_t* data, std::size_t size) {
    static InputFile file;
    std::FILE* out = std::fopen(file.path.c_str(), "wb");
    if (out == nullptr) std::abort();
    if (size != 0 && std::fwrite(data, 1, size, out) != size) std::abort();
    std::fclose(out);
    return file.path.c_str();
}
