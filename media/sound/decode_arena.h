// The memory of one Ogg Vorbis decode. libogg and libvorbis are built to
// allocate through ogg_hook_malloc and its kin (our patch of libogg's
// os_types.h, turned on by setup-deps.sh); while a DecodeArena lives, those
// serve every block from its chunks, and the chunks go back to the heap at
// once when it ends: a keysound's six hundred small blocks cost a few heap
// calls instead of twelve hundred. An arena serves the thread that made it
// only, so decodes may run on several threads at once, each in its own.
// No Windows header here.
#pragma once

#include <cstddef>
#include <cstdint>

class DecodeArena {
public:
    // Takes the first chunk and becomes the arena of the libraries'
    // allocations until it is destroyed. Ready() is false when the chunk
    // could not be had: nothing should be decoded then.
    DecodeArena();
    ~DecodeArena();
    DecodeArena(const DecodeArena&) = delete;
    DecodeArena& operator=(const DecodeArena&) = delete;

    bool Ready() const { return chunks_ != nullptr; }
    // The heap block the arena takes first (and then whenever a chunk is full).
    static constexpr std::size_t kChunkBytes = 64 * 1024;
    static std::size_t ChunkAllocation();

    // malloc, realloc and free in the arena; null when no memory is left.
    void* Allocate(std::size_t bytes);
    void* Reallocate(void* block, std::size_t bytes);
    void Free(void* block);

    // The arena of the decode running on this thread, or null.
    static DecodeArena* Current();
    // Whether each thread has an arena of its own. Without (no TLS slot could
    // be had), only one thread may decode: the host's.
    static bool PerThread();

private:
    struct Chunk;
    Chunk* NewChunk(std::size_t bytes);
    bool IsTop(const void* block, std::size_t bytes) const;

    Chunk* chunks_ = nullptr;  // the one blocks are cut from first; older ones after it
    DecodeArena* previous_;
};

// What libogg and libvorbis call (the names our os_types.h patch gives them).
// Outside an arena they are the C runtime's, for the bare decoders of the
// tests and anything else that links the libraries.
extern "C" {
void* ogg_hook_malloc(std::size_t bytes);
void* ogg_hook_calloc(std::size_t count, std::size_t bytes);
void* ogg_hook_realloc(void* block, std::size_t bytes);
void ogg_hook_free(void* block);
}
