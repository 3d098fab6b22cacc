// RIFF WAVE keysounds whose samples DirectSound, described the host's way,
// cannot take: 24- and 32-bit PCM, 32- and 64-bit float, MS-ADPCM, IMA-ADPCM
// and WAVE_FORMAT_EXTENSIBLE with a PCM or float subformat, decoded to the
// host's 16-bit PCM at the file's rate and channel count: a row of the
// decoder table. 8- and 16-bit WAVE_FORMAT_PCM and every other format tag
// are handed on (notFormat), so that they reach the host's loader as they
// always did. No Windows header here: the decode also builds natively
// (sanitizers, fuzzing).
#pragma once

#include <cstdint>

#include "media/sound/sound_decoder.h"

// The formats as the log names them, beside "WAV".
namespace WavVariant {
inline constexpr const char* pcm = "PCM";
inline constexpr const char* ieeeFloat = "IEEE float";
inline constexpr const char* msAdpcm = "MS-ADPCM";
inline constexpr const char* imaAdpcm = "IMA-ADPCM";
inline constexpr const char* extensiblePcm = "extensible PCM";
inline constexpr const char* extensibleFloat = "extensible IEEE float";
}  // namespace WavVariant

// One float sample as 16 bits: x × 32768, to nearest with ties away from
// zero, clipped; NaN is 0.
std::int16_t FloatTo16(double sample);

// The row: "RIFF", a size, "WAVE". The "fmt " chunk says what the file holds;
// a chunk it cannot be true of ends the decode with its reason. Only the
// bytes the file really has are read and sized for.
extern const SoundDecoder kWavDecoder;
