// FLAC keysounds, native or in Ogg, to the host's 16-bit PCM through libFLAC:
// a row of the decoder table. No Windows header here: the PCM goes to a
// PcmDestination, so the decode also builds natively (sanitizers, fuzzing).
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/sound/sound_decoder.h"

// How a file's first bytes say it holds FLAC.
enum class FlacContainer : std::uint8_t { none, native, ogg };
// The bytes SniffFlac needs to see, at most: an Ogg page's header with a full
// segment table, and the start of its first packet.
inline constexpr std::size_t kFlacSniffBytes = kSoundHeadBytes;
FlacContainer SniffFlac(const unsigned char* head, std::size_t bytes);

// FLAC's samples of more than 16 bits become 16 by SampleTo16, as WAV's do.
inline std::int16_t FlacSampleTo16(std::int32_t sample, unsigned bits) { return SampleTo16(sample, bits); }

// The row: "fLaC", or an Ogg stream whose first packet is FLAC's mapping. A
// stream that gives its length has its room made first, as Ogg Vorbis has;
// one whose headers leave it open is decoded first and its room made for what
// it held (where the destination takes that).
extern const SoundDecoder kFlacDecoder;
