/*
 * Stands in for the host's DirectSound object and the buffers it creates. Hold puts the object's
 * address into the host cell; a create call through its method table adds a buffer to the maker's
 * list, and writes and releases then reach that buffer through its own table. The result fields on
 * the maker let a test choose failures. Buffers stay in the list after their last release, so late
 * calls can still be detected.
 */
#include "bench/host_directsound.h"

#include <doctest/doctest.h>

#include <type_traits>

#include "bench/bench.h"

namespace HP = HostProfile;

// The plug-in finds the method table at the object's address.
static_assert(std::is_standard_layout_v<FakeDirectSound> && std::is_standard_layout_v<FakeSoundBuffer>);

namespace {

constexpr HRESULT kInvalidParam = static_cast<HRESULT>(0x80070057);  // DSERR_INVALIDPARAM
constexpr std::uint32_t kSmallestBuffer = 4;                         // DSBSIZE_MIN

ULONG __stdcall BufferRelease(FakeSoundBuffer* self) {
    // FAIL_CHECK records the failure and goes on, so the count still drops below zero.
    if (self->references <= 0) FAIL_CHECK("a buffer released more often than referenced");
    return static_cast<ULONG>(--self->references);
}

HRESULT __stdcall WriteBuffer(FakeSoundBuffer* self, std::uint32_t start, std::uint32_t count, const void* source,
                              std::uint32_t flags) {
    // The call, its start and its flags are noted even when the write is refused; writtenBytes and
    // written then keep their earlier values.
    ++self->writes;
    self->writeStart = start;
    self->writeFlags = flags;
    if (count > self->size) {
        FAIL_CHECK("WriteBuffer of " << count << " bytes into a buffer of " << self->size);
        return kInvalidParam;
    }
    self->writtenBytes = count;
    const auto* bytes = static_cast<const std::uint8_t*>(source);
    if (self->maker->keepWritten) self->written.assign(bytes, bytes + count);
    return self->maker->writeResult;
}

void** BufferMethods() {
    static FakeMethods methods = FakeMethods("DirectSoundBuffer")
                                     .Set(HP::Slot::soundBufferRelease, reinterpret_cast<const void*>(&BufferRelease))
                                     .Set(HP::Slot::soundBufferWrite, reinterpret_cast<const void*>(&WriteBuffer));
    return methods.table();
}

FakeSoundBuffer* NewBuffer(FakeDirectSound* maker, std::uint32_t size) {
    auto buffer = std::make_unique<FakeSoundBuffer>();
    buffer->vtable = BufferMethods();
    buffer->maker = maker;
    buffer->size = size;
    // The maker owns the buffer, and growth of the list moves only the pointers, so the address
    // returned stays valid.
    maker->buffers.push_back(std::move(buffer));
    return maker->buffers.back().get();
}

// The real library refuses a buffer below DSBSIZE_MIN, as DirectSound does.
HRESULT __stdcall CreateSoundBuffer(FakeDirectSound* self, SoundBufferDesc* desc, FakeSoundBuffer** out) {
    ++self->creates;
    // Once false, this stays false here, so one call with a filled output variable shows after any
    // number of later calls.
    if (*out != nullptr) self->outputWasNull = false;
    self->descAtCreate = *desc;
    // A negative HRESULT means failure. bufferOnFailure still hands out a buffer then, of whatever
    // size was asked, since the minimum is checked only below.
    if (self->createResult < 0) {
        if (self->bufferOnFailure) *out = NewBuffer(self, desc->bufferBytes);
        return self->createResult;
    }
    // A request for 3 bytes is refused with the output left alone; 4 bytes pass.
    if (desc->bufferBytes < kSmallestBuffer) return kInvalidParam;
    *out = NewBuffer(self, desc->bufferBytes);
    return self->createResult;
}

void** DirectSoundMethods() {
    static FakeMethods methods =
        FakeMethods("hostDirectSound")
            .Set(HP::Slot::soundCreateBuffer, reinterpret_cast<const void*>(&CreateSoundBuffer));
    return methods.table();
}

}  // namespace

FakeDirectSound::FakeDirectSound() : vtable(DirectSoundMethods()) {}

FakeDirectSound::~FakeDirectSound() {
    // Another fake may have been held since; its address must stay in the cell.
    if (ReadDword(HP::hostDirectSound) == Address(this)) Hold(false);
}

void FakeDirectSound::Hold(bool held) { WriteHostDword(HP::hostDirectSound, held ? Address(this) : 0); }

// Compares addresses without reading through the pointer, so a null, foreign or stale one simply
// yields nullptr.
FakeSoundBuffer* FakeDirectSound::BufferOf(void* object) {
    for (const auto& buffer : buffers) {
        if (buffer.get() == object) return buffer.get();
    }
    return nullptr;
}

int FakeDirectSound::LiveBuffers() const {
    int live = 0;
    // A buffer released too often is not counted as live; BufferRelease has already reported it.
    for (const auto& buffer : buffers) live += buffer->references > 0 ? 1 : 0;
    return live;
}
