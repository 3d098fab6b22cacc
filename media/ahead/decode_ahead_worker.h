// The workers: each claims the next queued entry of the oldest batch and
// decodes it into memory of its own, as the hook would; the host's thread
// claims from its own batch the same way while it waits. Each worker holds a
// reference on the library and leaves through FreeLibraryAndExitThread, so
// the library is never unloaded under a running worker and nothing waits
// for one under the loader lock. Internal to media/ahead/.
#pragma once

#include <cstddef>
#include <memory>

#include "media/ahead/decode_ahead_pool.h"

namespace DecodeAhead {

struct Claim {
    std::shared_ptr<Batch> batch;
    std::size_t index = 0;
    FpuControl control;
};

// Under the lock: the first queued entry of `batch`, now opening.
bool ClaimNext(Batch& batch, const std::shared_ptr<Batch>& owner, Claim& claim);

// Under the lock, which it lets go while it decodes the claimed file. On
// the host's thread (`onHost`) the decode never waits for room in the pool:
// only the host's own takes could make it.
void Decode(Pool& pool, const Claim& claim, bool onHost);

// Workers up to the pool's wanted number, started without the lock.
void Spawn(Pool& pool);

}  // namespace DecodeAhead
