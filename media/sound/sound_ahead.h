// Keysounds as a kind of file decoded ahead (media/ahead/): the files a
// decoder of the table takes, decoded to PCM in memory of their own, as the
// sound hook would.
#pragma once

#include "media/ahead/decode_ahead.h"
#include "media/sound/sound_decoder.h"

// The PCM of one keysound decoded ahead.
struct PcmAhead final : DecodeAhead::Decoded {
    DecodedPcm pcm;
};

// The keysounds' kind: the ini's SoundPrefetch switches it.
DecodeAhead::Kind& SoundsAhead();
