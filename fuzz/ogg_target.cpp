// Any bytes as a chart's sound file, through the plug-in's own decode into a
// buffer that checks what the decode hands it: what the sound hook does
// between finding the file and handing the host its buffer.
#include <cstdint>

#include "fuzz/checked_buffer.h"
#include "fuzz/run_input.h"
#include "media/sound/ogg_decode.h"

namespace {

int openDecoders = 0;

}  // namespace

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

void DecodeFile(const char* path) {
    SoundBufferDesc desc = HostDesc();
    CheckedBuffer buffer;
    const std::int32_t result = DecodeOggSound(path, desc, buffer);
    Require(openDecoders == 0);
    RequireSoundAnswer(result, desc, buffer);
}
