/*
 * Picks FLAC or Ogg Vorbis by content, either straight into a sound buffer or through PCM held in
 * memory and written out later.
 */
#include "media/sound/sound_decode.h"

#include <cstdio>

std::int32_t DecodeSound(const char* path, SoundBufferDesc& desc, SoundBufferTarget& target, SoundDecodeEnd& end) {
    std::FILE* file = std::fopen(path, "rb");
    // A failed open skips the sniff and passes null on to the Ogg decode, whose result then
    // answers for it.
    const FlacContainer container = file != nullptr ? SniffFlacFile(file) : FlacContainer::none;
    if (container != FlacContainer::none) return DecodeFlacSound(file, container, desc, target, &end.flac);
    // IsFlac() and Opened() read this field first, so a stale value would hide oggStop.
    end.flac.stop = FlacStop::notFlac;
    return DecodeOggSound(file, desc, target, &end.oggStop);
}

bool DecodeSoundToMemory(const char* path, DecodedPcm& out, PcmAdmission& admission) {
    std::FILE* file = std::fopen(path, "rb");
    const FlacContainer container = file != nullptr ? SniffFlacFile(file) : FlacContainer::none;
    if (container != FlacContainer::none) return DecodeFlacToMemory(file, container, out, admission);
    return DecodeOggToMemory(file, out, admission);
}

std::int32_t WriteDecodedPcm(const DecodedPcm& pcm, const char* path, SoundBufferDesc& desc, SoundBufferTarget& target,
                             SoundDecodeEnd& end) {
    // The file is not sniffed again: 16 here means FLAC, 0 Ogg Vorbis.
    if (pcm.flacBits != 0) return WriteDecodedFlac(pcm, path, desc, target, &end.flac);
    end.flac.stop = FlacStop::notFlac;
    return WriteDecodedSound(pcm, path, desc, target, &end.oggStop);
}
