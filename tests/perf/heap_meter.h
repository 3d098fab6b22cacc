// The heap one scope needs, of the plug-in or of the bench's own decoders:
// the module's malloc, calloc, realloc and free redirected while the scope
// lives. Its counts take no lock, unlike HeapWatch's: decode-ahead's workers
// allocate side by side, and a watch that made them take turns would time
// its own lock as the plug-in's.
#pragma once

#include <cstddef>

enum class MeteredModule { plugin, bench };

// peak() is the most the module held of the blocks made within the scope.
// One scope at a time.
class MeteredScope {
public:
    explicit MeteredScope(MeteredModule module);
    ~MeteredScope();
    MeteredScope(const MeteredScope&) = delete;
    MeteredScope& operator=(const MeteredScope&) = delete;
    std::size_t peak() const;
};
