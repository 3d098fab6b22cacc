// Ogg Vorbis to 16-bit PCM through vorbisfile: the decoder table's last row,
// which any file no other row takes reaches. No Windows header here: the PCM
// goes to a PcmDestination, so the decode also builds natively (sanitizers,
// fuzzing).
#pragma once

#include <cstdint>
#include <cstdio>

#include <vorbis/vorbisfile.h>

#include "host/sound_buffer_desc.h"
#include "media/sound/sound_decoder.h"

// One vorbisfile decoder; once opened it owns the C file stream.
class OggFile {
public:
    OggFile() = default;
    ~OggFile() { Close(); }
    OggFile(const OggFile&) = delete;
    OggFile& operator=(const OggFile&) = delete;

    // True: the stream is Ogg Vorbis and now belongs to the decoder. False:
    // the stream has been closed.
    bool Open(std::FILE* file);
    void Close();
    // ov_open's result at the last Open: 0, or its negative code.
    int OpenResult() const { return openResult_; }

    // The first link's format; null when the decoder is not open.
    const vorbis_info* Info();
    // The frame count of all links.
    std::int64_t PcmTotal();
    // ReadPcm below on this decoder; nothing when it is not open.
    int ReadPcm(char* dst, int capacity);

private:
    bool opened_ = false;
    int openResult_ = 0;
    OggVorbis_File vf_{};
};

// Up to `capacity` bytes of interleaved signed 16-bit little-endian PCM into
// `dst`; the number of bytes written. Stops at the end of the stream and at the
// first error of the decoder.
int ReadPcm(OggVorbis_File& decoder, char* dst, int capacity);

// The row: every file, the stream's format from its first link with the frame
// count of all links (its low 32 bits, as the host's description takes them).
extern const SoundDecoder kOggVorbisDecoder;
