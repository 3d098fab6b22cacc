// Any bytes as a picture decoded ahead: a worker's decode of the file, read
// through a source in memory, into a block of its own; then the host thread's
// own decode of the same file, which must give the same pixels whenever the
// worker hands rows on, and no whole picture when it hands nothing on.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/checked_picture.h"
#include "fuzz/run_input.h"
#include "media/picture/picture_ahead.h"
#include "media/picture/png_decode.h"

namespace {

// The file's bytes, as the worker's reads would give them.
class MemorySource final : public PngFileSource {
public:
    explicit MemorySource(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    bool Open(const char*) override {
        ++opens;
        position_ = 0;
        return true;
    }
    std::size_t Read(void* out, std::size_t bytes) override {
        const std::size_t n = std::min(bytes, bytes_.size() - position_);
        if (n != 0) std::memcpy(out, bytes_.data() + position_, n);
        position_ += n;
        return n;
    }
    std::uint64_t Remaining() override { return bytes_.size() - position_; }
    void Close() override { ++closes; }

    int opens = 0;
    int closes = 0;

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t position_ = 0;
};

// The pool's bound, at the host bitmap's: beyond it the host's thread answers.
class Admission final : public DecodeAhead::Admission {
public:
    bool Admit(std::size_t bytes) override {
        refused = bytes > kMaxPixelBytes;
        return !refused;
    }
    bool refused = false;
};

std::vector<std::uint8_t> ReadInput(const char* path) {
    std::vector<std::uint8_t> bytes;
    std::FILE* file = std::fopen(path, "rb");
    Require(file != nullptr);
    std::uint8_t chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) != 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
    return bytes;
}

}  // namespace

void DecodeFile(const char* path) {
    std::vector<std::uint8_t> file;
    {
        const HostAllocations host;
        file = ReadInput(path);
    }
    MemorySource source(file);
    Admission admission;
    const std::unique_ptr<RowsAhead> rows = DecodeRowsAhead(source, path, admission);
    // A worker's file is closed however its decode ended.
    Require(source.opens <= 1 && source.closes == source.opens);
    if (rows != nullptr) Require(rows->width != 0 && rows->height != 0 && rows->memory != nullptr);

    const HostRows host = DecodeAsHost(path);
    if (rows != nullptr) {
        // With an allocation failing, either decode may stop early: the
        // pixels are compared whenever both ended whole.
        if (kAllocationsFail && !host.complete) return;
        // The host's thread, given the same bytes, makes the same picture.
        Require(host.complete && host.width == rows->width && host.height == rows->height);
        Require(std::memcmp(host.pixels.data(), rows->memory.get(), host.pixels.size()) == 0);
    } else if (!kAllocationsFail && !admission.refused) {
        // Nothing handed on: the host's thread makes no whole picture of it either.
        Require(!host.complete);
    }
}
