#include "media/sound/decode_arena.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

// Under AddressSanitizer (the native fuzz build) the arena's blocks get what
// the sanitizer's own heap gives them: the unused rest of a chunk, a freed
// block and a gap after each block are poisoned, so that the libraries'
// overflows and uses after free are caught inside a chunk too.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TERVANIX_ARENA_POISON 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(TERVANIX_ARENA_POISON)
#define TERVANIX_ARENA_POISON 1
#endif
#ifdef TERVANIX_ARENA_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace {

// The arena of each thread's decode. A Win32 TLS slot rather than C++
// thread_local: MinGW's emulated TLS aborts the process when its first
// allocation for a thread fails.
#ifdef _WIN32
class ArenaSlot {
public:
    ArenaSlot() : index_(TlsAlloc()) {}
    ~ArenaSlot() {
        if (index_ != TLS_OUT_OF_INDEXES) TlsFree(index_);
    }
    ArenaSlot(const ArenaSlot&) = delete;
    ArenaSlot& operator=(const ArenaSlot&) = delete;

    bool PerThread() const { return index_ != TLS_OUT_OF_INDEXES; }
    DecodeArena* Get() const { return PerThread() ? static_cast<DecodeArena*>(TlsGetValue(index_)) : shared_; }
    void Set(DecodeArena* arena) {
        if (PerThread()) {
            TlsSetValue(index_, arena);
        } else {
            shared_ = arena;
        }
    }

private:
    DWORD index_;
    DecodeArena* shared_ = nullptr;
};
#else
// The native build (sanitizers, fuzzing) decodes on one thread.
class ArenaSlot {
public:
    bool PerThread() const { return false; }
    DecodeArena* Get() const { return shared_; }
    void Set(DecodeArena* arena) { shared_ = arena; }

private:
    DecodeArena* shared_ = nullptr;
};
#endif
// Taken as the library loads, before any decode.
ArenaSlot gArenaSlot;

// A keysound's setup takes about 250 KiB in some 600 blocks, the largest
// under 17 KiB; decoding itself allocates nothing once the first packets are
// through.
constexpr std::size_t kChunkBytes = DecodeArena::kChunkBytes;
// A block this large gets a chunk of its own rather than ending a chunk early.
constexpr std::size_t kOwnChunkBytes = kChunkBytes / 4;

// Before every block, so that free and realloc know where it came from.
struct BlockHeader {
    std::size_t bytes;  // the block's size, rounded up to the alignment
    std::size_t kind;
};
constexpr std::size_t kArenaBlock = 0xA7E0A7E0u;
constexpr std::size_t kHeapBlock = 0x4EA94EA9u;
constexpr std::size_t kAlignment = sizeof(BlockHeader);
static_assert(kAlignment >= alignof(double) && (kAlignment & (kAlignment - 1)) == 0);

BlockHeader* HeaderOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

#ifdef TERVANIX_ARENA_POISON
constexpr std::size_t kGapBytes = 2 * kAlignment;
void Poison(const void* start, std::size_t bytes) { ASAN_POISON_MEMORY_REGION(start, bytes); }
void Unpoison(const void* start, std::size_t bytes) { ASAN_UNPOISON_MEMORY_REGION(start, bytes); }
#else
constexpr std::size_t kGapBytes = 0;
void Poison(const void*, std::size_t) {}
void Unpoison(const void*, std::size_t) {}
#endif

bool RoundUp(std::size_t bytes, std::size_t& rounded) {
    if (bytes > SIZE_MAX - 2 * kAlignment - kGapBytes) return false;
    rounded = (bytes + kAlignment - 1) & ~(kAlignment - 1);
    return true;
}

void* HeapAllocate(std::size_t bytes) {
    std::size_t rounded;
    if (!RoundUp(bytes, rounded)) return nullptr;
    auto* header = static_cast<BlockHeader*>(std::malloc(rounded + sizeof(BlockHeader)));
    if (header == nullptr) return nullptr;
    *header = {rounded, kHeapBlock};
    return header + 1;
}

void* HeapReallocate(void* block, std::size_t bytes) {
    std::size_t rounded;
    if (!RoundUp(bytes, rounded)) return nullptr;
    auto* moved = static_cast<BlockHeader*>(std::realloc(HeaderOf(block), rounded + sizeof(BlockHeader)));
    if (moved == nullptr) return nullptr;
    moved->bytes = rounded;
    return moved + 1;
}

}  // namespace

struct DecodeArena::Chunk {
    Chunk* next;
    std::size_t size;  // bytes after the chunk's header
    std::size_t used;
    std::size_t unused;  // keeps the blocks after the header aligned
    char* Data() { return reinterpret_cast<char*>(this + 1); }
};

DecodeArena* DecodeArena::Current() { return gArenaSlot.Get(); }
bool DecodeArena::PerThread() { return gArenaSlot.PerThread(); }

DecodeArena::DecodeArena() : previous_(gArenaSlot.Get()) {
    chunks_ = NewChunk(kChunkBytes);
    if (chunks_ != nullptr) gArenaSlot.Set(this);
}

DecodeArena::~DecodeArena() {
    if (chunks_ == nullptr) return;
    gArenaSlot.Set(previous_);
    while (chunks_ != nullptr) {
        Chunk* next = chunks_->next;
        Unpoison(chunks_->Data(), chunks_->size);
        std::free(chunks_);
        chunks_ = next;
    }
}

DecodeArena::Chunk* DecodeArena::NewChunk(std::size_t bytes) {
    static_assert(sizeof(Chunk) % kAlignment == 0);
    if (bytes > SIZE_MAX - sizeof(Chunk)) return nullptr;
    auto* chunk = static_cast<Chunk*>(std::malloc(sizeof(Chunk) + bytes));
    if (chunk == nullptr) return nullptr;
    *chunk = {nullptr, bytes, 0, 0};
    Poison(chunk->Data(), bytes);
    return chunk;
}

std::size_t DecodeArena::ChunkAllocation() { return sizeof(Chunk) + kChunkBytes; }

bool DecodeArena::IsTop(const void* block, std::size_t bytes) const {
    return static_cast<const char*>(block) + bytes + kGapBytes == chunks_->Data() + chunks_->used;
}

void* DecodeArena::Allocate(std::size_t bytes) {
    std::size_t rounded;
    if (!RoundUp(bytes, rounded)) return nullptr;
    const std::size_t need = rounded + sizeof(BlockHeader) + kGapBytes;
    Chunk* chunk = chunks_;
    if (chunk->size - chunk->used < need) {
        chunk = NewChunk(need > kOwnChunkBytes ? need : kChunkBytes);
        if (chunk == nullptr) return nullptr;
        if (need > kOwnChunkBytes) {
            // Behind the chunk being cut, which goes on serving small blocks.
            chunk->next = chunks_->next;
            chunks_->next = chunk;
        } else {
            chunk->next = chunks_;
            chunks_ = chunk;
        }
    }
    auto* header = reinterpret_cast<BlockHeader*>(chunk->Data() + chunk->used);
    chunk->used += need;
    Unpoison(header, sizeof(BlockHeader) + rounded);
    *header = {rounded, kArenaBlock};
    return header + 1;
}

void* DecodeArena::Reallocate(void* block, std::size_t bytes) {
    BlockHeader* header = HeaderOf(block);
    std::size_t rounded;
    if (!RoundUp(bytes, rounded)) return nullptr;
    if (rounded <= header->bytes) return block;
    // The last block cut grows where it is.
    if (IsTop(block, header->bytes) && chunks_->size - chunks_->used >= rounded - header->bytes) {
        chunks_->used += rounded - header->bytes;
        header->bytes = rounded;
        Unpoison(block, rounded);
        return block;
    }
    void* moved = Allocate(bytes);
    if (moved == nullptr) return nullptr;  // the block stays the caller's, as with realloc
    std::memcpy(moved, block, header->bytes);
    Free(block);
    return moved;
}

void DecodeArena::Free(void* block) {
    // Only the last block cut goes back at once; the rest goes with the arena.
    const BlockHeader* header = HeaderOf(block);
    Poison(block, header->bytes);
    if (IsTop(block, header->bytes)) chunks_->used -= header->bytes + sizeof(BlockHeader) + kGapBytes;
}

extern "C" void* ogg_hook_malloc(std::size_t bytes) {
    DecodeArena* arena = DecodeArena::Current();
    return arena != nullptr ? arena->Allocate(bytes) : HeapAllocate(bytes);
}

extern "C" void* ogg_hook_calloc(std::size_t count, std::size_t bytes) {
    if (bytes != 0 && count > SIZE_MAX / bytes) return nullptr;
    void* block = ogg_hook_malloc(count * bytes);
    if (block != nullptr) std::memset(block, 0, count * bytes);
    return block;
}

extern "C" void* ogg_hook_realloc(void* block, std::size_t bytes) {
    if (block == nullptr) return ogg_hook_malloc(bytes);
    DecodeArena* arena = DecodeArena::Current();
    if (HeaderOf(block)->kind == kHeapBlock) return HeapReallocate(block, bytes);
    if (arena != nullptr) return arena->Reallocate(block, bytes);
    // An arena block outside any arena would outlive its memory: the
    // libraries' blocks of a decode all go before the decode's arena does.
    return nullptr;
}

extern "C" void ogg_hook_free(void* block) {
    if (block == nullptr) return;
    BlockHeader* header = HeaderOf(block);
    if (header->kind == kHeapBlock) {
        std::free(header);
    } else if (DecodeArena* arena = DecodeArena::Current()) {
        arena->Free(block);
    }
}
