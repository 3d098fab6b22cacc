// Decode ahead: once a chart's keysound has turned out to be Ogg Vorbis or
// FLAC, the other keysounds of its folder are decoded on a few worker threads,
// so that the host's later requests, which come one after another on its own
// thread, find their PCM ready. The workers only read files and decode into memory of
// their own; they never call the host, COM or a window function. The hook
// still makes and writes every buffer on the host's thread.
//
// Each worker holds a reference on the library and leaves through
// FreeLibraryAndExitThread, so the library is never unloaded under a running
// worker and nothing waits for one under the loader lock; at process exit
// the system ends them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "media/sound/ogg_decode.h"

struct FoundFile;

namespace DecodeAhead {

inline constexpr std::size_t kMaxWorkers = 8;
// PCM waiting in the pool, at most; never more than a quarter of the address
// space left free in the process either.
inline constexpr std::size_t kMaxPendingBytes = 256u << 20;
// A worker's stack when the player's executable names none: a worker
// reserves what the executable reserves for its own thread, so that a file
// the host's thread decodes never overflows a worker's.
inline constexpr std::size_t kWorkerStackBytes = 1u << 20;

// The ini's SoundPrefetch, set once by the Installer before the player runs;
// off until then.
void SetEnabled(bool on);

// The workers a batch gets: the cores the process may run on less one, at
// most kMaxWorkers; none on one core.
std::size_t WorkersWanted();

// One host request for a sound, from the lookup's answer to the hook's return.
// Used on the host's thread only; nothing it does throws.
class Request {
public:
    // `found`: the lookup's answer, which outlives the request; nothing is
    // decoded ahead without the listing that judged it. When a worker has decoded the file (or is
    // decoding it: then this waits), its PCM is taken, and kept if the file's
    // size and last-write time are still those its decode began with.
    explicit Request(const FoundFile& found) noexcept;
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // The file's PCM decoded ahead, or null: the hook decodes it itself.
    const DecodedPcm* Pcm() const { return pcm_.block != nullptr ? &pcm_ : nullptr; }

    // After the hook's answer: `decodable` says the file opened as Ogg Vorbis
    // or FLAC. The folder's other keysounds are then decoded ahead, unless
    // that is under way already.
    void Finish(bool decodable) noexcept;

private:
    const FoundFile* found_ = nullptr;  // null: decode-ahead has nothing to do with this request
    DecodedPcm pcm_;
    bool batchFound_ = false;
    bool finished_ = false;
};

// The library is being unloaded: no worker is left then (each holds a
// reference on it). Frees the pool with every PCM it holds.
void End() noexcept;

}  // namespace DecodeAhead
