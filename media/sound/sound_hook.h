// The host's sound loader: its call of hostLoadSoundFile reaches
// SoundLoadHook, and the address it pushes to go on after a load leads
// through SoundLoadedCave.
#pragma once

#include <windows.h>

#include <cstdint>

#include "host/sound_buffer_desc.h"
#include "media/sound/sound_decode.h"

// In place of hostLoadSoundFile: stdcall, the address of the host string
// variable that names the file and the host's buffer description; the
// buffer object (its reference passes to the host), or 0 when no file exists.
void* __stdcall SoundLoadHook(void** fileName, SoundBufferDesc* desc);

// Where a decode ended and the bytes of PCM it wrote, for the log.
struct SoundReport {
    SoundEnd end;
    std::uint32_t written = 0;
};

// Decodes the sound file at `path`, by the decoder its first bytes pick, into
// a new static buffer of the host's DirectSound object, or writes the file's
// PCM decoded ahead when given. On success the buffer goes to *bufferOut; on failure *bufferOut is
// untouched and every buffer made is released.
HRESULT LoadSoundBuffer(SoundBufferDesc* desc, void* directSound, const char* path, void** bufferOut,
                        SoundReport* report = nullptr, const DecodedPcm* decodedAhead = nullptr);

// Entered by the host's return to the address pushed at hostSoundCavePush,
// with the sound object in ESI; not a function.
extern "C" void SoundLoadedCave();
