// Decode ahead: once a chart's file has turned out to be one the plug-in
// decodes (an Ogg Vorbis keysound, a PNG picture), the other files of that
// kind in its folder are decoded on a few worker threads, so that the host's
// later requests, which come one after another on its own thread, find them
// ready. The workers only read files and decode into memory of their own;
// they never call the host, GDI, COM or a window function. The hooks still
// make every buffer and picture on the host's thread. One pool, one lock and
// one memory bound serve every kind.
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

struct FoundFile;
class FolderListing;

namespace DecodeAhead {

inline constexpr std::size_t kMaxWorkers = 8;
// Decoded memory waiting in the pool, at most; never more than a quarter of
// the address space left free in the process either.
inline constexpr std::size_t kMaxPendingBytes = 256u << 20;
// A worker's stack when the player's executable names none: a worker
// reserves what the executable reserves for its own thread, so that a file
// the host's thread decodes never overflows a worker's.
inline constexpr std::size_t kWorkerStackBytes = 1u << 20;

// The workers a batch gets: the cores the process may run on less one, at
// most kMaxWorkers; none on one core.
std::size_t WorkersWanted();

// A decode's memory, asked for once its size is known and before it is
// taken. False: the decode is given up.
class Admission {
public:
    virtual bool Admit(std::size_t bytes) = 0;
    // The file's size and last-write time as the decode opened it, from its
    // own handle (see Kind::StampsItsFile); nothing for an admission that
    // reads no stamp.
    virtual void Stamp(std::uint64_t /*size*/, std::uint64_t /*writeTime*/) {}

protected:
    ~Admission() = default;
};

// What a decode ahead hands to the host's request: memory of its own, no
// more than it was admitted with.
class Decoded {
public:
    virtual ~Decoded() = default;
};

// One kind of file decoded ahead, with its ini switch. Lives as long as the
// library.
class Kind {
public:
    // Set once by the Installer before the player runs; off until then.
    void SetEnabled(bool on) { enabled_ = on; }
    bool Enabled() const { return enabled_; }

    // On a worker, or on the host's thread while it waits: the file at `path`
    // decoded as the hook would, under the control words in force, into
    // memory of the decode's own; null when there is nothing to hand on (the
    // hook then decodes the file itself and ends where it ends today). Never
    // throws, never touches the host, GDI, COM or a window.
    virtual std::unique_ptr<Decoded> Decode(const char* path, Admission& admission) const = 0;
    // Whether a thread other than the host's may decode this kind now.
    virtual bool OnWorkers() const { return true; }
    // Whether Decode reports its file's stamp through Admission::Stamp
    // before it admits any memory: the file is then asked for nothing but
    // its own open, under Wine one trip to the wine server and a path walk
    // fewer. Otherwise the worker reads the stamp by the path first.
    virtual bool StampsItsFile() const { return false; }

    // The listing the last request found nothing to decode ahead in (one
    // core, no other file, or a batch fully asked for), its folder and when:
    // the rest of the chart's requests in that folder neither ask the system
    // for its cores nor sort the listing again. The host's thread's only.
    std::weak_ptr<const FolderListing> declined;
    // The folder by a hash: a load's memory is its own, and a folder taken
    // for another costs no more than its files' decode-ahead for a while.
    std::uint64_t declinedFolder = 0;
    std::uint64_t declinedAt = 0;
    bool declinedForCores = false;  // no listing was made: the process had no core to spare

protected:
    ~Kind() = default;

private:
    bool enabled_ = false;
};

// One host request for a file of `kind`, from the lookup's answer to the
// hook's return. Used on the host's thread only; nothing it does throws.
class Request {
public:
    // `found`: the lookup's answer, which outlives the request; nothing is
    // decoded ahead without the listing that judged it. When a worker has
    // decoded the file, it is taken, and kept if the file's size and
    // last-write time are still those its decode began with. When a worker
    // is decoding it, the host's thread decodes the batch's next queued
    // files meanwhile, then waits.
    Request(const FoundFile& found, Kind& kind) noexcept;
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // The file decoded ahead (of the kind's own type), or null: the hook
    // decodes it itself.
    const Decoded* Result() const { return result_.get(); }

    // After the hook's answer: `decodable` says the file was one of the kind
    // (an Ogg Vorbis stream, a PNG). The folder's other files are then
    // decoded ahead, unless that is under way already.
    void Finish(bool decodable) noexcept;

private:
    const FoundFile* found_ = nullptr;  // null: decode-ahead has nothing to do with this request
    Kind* kind_ = nullptr;
    std::unique_ptr<Decoded> result_;
    bool batchFound_ = false;
    bool finished_ = false;
};

// Whether a request of `kind` in `folder` has nothing to do with decode-ahead
// for now: the kind declined the folder (see Kind::declined) less than a
// listing's unused life ago, so that no batch of it stands there; or no
// batch was ever made and the process has no core to spare, which declines
// the folder so. A hook whose listing costs a query and a listing of its own
// may leave the request out then.
bool Declined(Kind& kind, const std::wstring& folder);

// The library is being unloaded: no worker is left then (each holds a
// reference on it). Frees the pool with everything it holds.
void End() noexcept;

}  // namespace DecodeAhead
