// The workers: each claims the next queued entry of the oldest batch and
// decodes it into memory of its own, as the hook would. Each holds a
// reference on the library and leaves through FreeLibraryAndExitThread, so
// the library is never unloaded under a running worker and nothing waits
// for one under the loader lock. Internal to media/sound/decode_ahead*.
#pragma once

#include "media/sound/decode_ahead_pool.h"

namespace DecodeAhead {

// Workers up to the pool's wanted number, started without the lock.
void Spawn(Pool& pool);

}  // namespace DecodeAhead
