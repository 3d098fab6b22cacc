// The heap one scope needs, of the plug-in or of the bench's own decoders:
// a HeapWatch of the module while the scope lives.
#pragma once

#include <windows.h>

#include <cstddef>

#include "bench/plugin_watch.h"

enum class MeteredModule { plugin, bench };

// peak() is the most the module held of the blocks made within the scope.
class MeteredScope {
public:
    explicit MeteredScope(MeteredModule module);
    std::size_t peak() const;

private:
    HeapWatch watch_;
};
