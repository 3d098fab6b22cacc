// The host's DirectSound object (DirectX for Visual Basic) in hostDirectSound
// as the plug-in reaches it by method slot, and the buffers it makes: it
// refuses what the real library refuses and records what it was asked.
// Every other slot traps.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "host/sound_buffer_desc.h"

struct FakeDirectSound;

// A buffer of the host's library: a method table first, then what it saw.
struct FakeSoundBuffer {
    void** vtable;
    FakeDirectSound* maker;
    std::uint32_t size = 0;  // as created
    int references = 1;
    int writes = 0;
    std::uint32_t writeStart = 0;
    std::uint32_t writeFlags = 0;
    std::uint32_t writtenBytes = 0;
    std::vector<std::uint8_t> written;  // the PCM, when the maker keeps it
};

struct FakeDirectSound {
    FakeDirectSound();
    ~FakeDirectSound();
    FakeDirectSound(const FakeDirectSound&) = delete;
    FakeDirectSound& operator=(const FakeDirectSound&) = delete;

    // hostDirectSound as the host holds it: this object (true) or null.
    void Hold(bool held);
    FakeSoundBuffer* BufferOf(void* object);
    int LiveBuffers() const;  // buffers with references left

    void** vtable;
    // How CreateSoundBuffer answers: with this result, and with a buffer also
    // on failure when bufferOnFailure is set.
    HRESULT createResult = S_OK;
    bool bufferOnFailure = false;
    HRESULT writeResult = S_OK;  // how WriteBuffer answers
    bool keepWritten = true;     // false: only the size of what is written is kept
    int creates = 0;
    bool outputWasNull = true;  // the output variable held null on every call
    SoundBufferDesc descAtCreate{};
    std::vector<std::unique_ptr<FakeSoundBuffer>> buffers;  // in the order made
};
