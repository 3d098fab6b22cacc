// Which decoder a found sound file goes to: the file is opened once, FLAC
// (native or in Ogg) is known by its first bytes, and anything else is the
// Ogg Vorbis decode's to take or refuse, on the same stream. No Windows
// header here.
#pragma once

#include <cstdint>

#include "host/sound_buffer_desc.h"
#include "media/sound/flac_decode.h"
#include "media/sound/ogg_decode.h"

// Where the decode ended: `flac.stop` is notFlac when the Ogg Vorbis decode
// answered, and `oggStop` says where that one ended.
struct SoundDecodeEnd {
    OggStop oggStop = OggStop::failed;
    FlacReport flac{FlacStop::notFlac, {}};
    bool IsFlac() const { return flac.stop != FlacStop::notFlac; }
    // Whether the file turned out to be a stream one of the decoders takes.
    bool Opened() const { return IsFlac() ? OpenedFlac(flac.stop) : OpenedOggVorbis(oggStop); }
};

// DecodeFlacSound or DecodeOggSound on the file at `path`.
std::int32_t DecodeSound(const char* path, SoundBufferDesc& desc, SoundBufferTarget& target, SoundDecodeEnd& end);

// DecodeFlacToMemory or DecodeOggToMemory on the file at `path`, as
// DecodeSound would choose.
bool DecodeSoundToMemory(const char* path, DecodedPcm& out, PcmAdmission& admission);

// DecodeSound's answer from PCM decoded ahead (WriteDecodedFlac or
// WriteDecodedSound, by the decoder that made it).
std::int32_t WriteDecodedPcm(const DecodedPcm& pcm, const char* path, SoundBufferDesc& desc, SoundBufferTarget& target,
                             SoundDecodeEnd& end);
