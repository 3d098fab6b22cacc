// Any bytes as a chart's sound file, through the plug-in's own decode into a
// buffer that checks what the decode hands it: what the sound hook does
// between finding the file and handing the host its buffer, inside the
// decode's arena as there.
#include "fuzz/checked_sound.h"
#include "fuzz/run_input.h"

void DecodeFile(const char* path) {
    SoundBufferDesc desc = HostDesc();
    CheckedBuffer buffer;
    SoundEnd end;
    const std::int32_t result = DecodeOnHost(path, desc, buffer, end);
    CheckDecodeEnd(result, desc, buffer);
}
