// The vorbisfile decoders of an Ogg target's decode, counted (linked with
// --wrap=ov_open and --wrap=ov_clear).
#include <vorbis/vorbisfile.h>

#include "fuzz/checked_sound.h"

namespace {

int openDecoders = 0;

}  // namespace

void RequireOggDecodersCleared() { Require(openDecoders == 0); }

void CheckDecodeEnd(std::int32_t result, const SoundBufferDesc& desc, const CheckedBuffer& buffer) {
    RequireOggDecodersCleared();
    RequireSoundAnswer(result, desc, buffer);
}

// The decode's calls of ov_open and ov_clear come here (linked with --wrap):
// every decoder opened must be cleared, which also closes its file.
extern "C" int __real_ov_open(FILE* file, OggVorbis_File* vf, const char* initial, long initialBytes);
extern "C" int __real_ov_clear(OggVorbis_File* vf);

extern "C" int __wrap_ov_open(FILE* file, OggVorbis_File* vf, const char* initial, long initialBytes) {
    const int result = __real_ov_open(file, vf, initial, initialBytes);
    if (result >= 0) ++openDecoders;
    return result;
}

extern "C" int __wrap_ov_clear(OggVorbis_File* vf) {
    --openDecoders;
    return __real_ov_clear(vf);
}
