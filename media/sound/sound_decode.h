// Which decoder a found sound file goes to, and where its PCM goes: the file
// is opened once, its first bytes pick the first row of the decoder table
// that takes them, and that decoder writes into the host's buffer or into a
// worker's block through the same destinations. No Windows header here.
#pragma once

#include <cstdint>

#include "host/sound_buffer_desc.h"
#include "media/sound/sound_decoder.h"

// The file at `path` decoded into a new buffer of `target`. `desc` is filled
// once a decoder has read the file's format. An HRESULT: ok, fail,
// outOfMemory or the target's own failure; where it ended goes to `end`.
std::int32_t DecodeSound(const char* path, SoundBufferDesc& desc, SoundBufferTarget& target, SoundEnd& end);

// DecodeSound's decode of the file at `path` into `out` instead of a buffer,
// for decode-ahead: the same decoder with the same sizes, so the same PCM.
// False when it gives nothing to hand on (no decoder takes it, not admitted,
// no memory, nothing decoded): the file is then DecodeSound's to answer for.
bool DecodeSoundToMemory(const char* path, DecodedPcm& out, PcmAdmission& admission);

// DecodeSound's answer from PCM decoded ahead: `desc` filled from its format,
// a buffer of `target` made and the PCM written. Should the buffer as made ask
// for another size than the block's, the file at `path` is decoded once more
// into it, by the decoder that made the block, as DecodeSound does after
// making its buffer.
std::int32_t WriteDecodedPcm(const DecodedPcm& pcm, const char* path, SoundBufferDesc& desc, SoundBufferTarget& target,
                             SoundEnd& end);
