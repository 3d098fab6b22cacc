/*
 * Decodes a FLAC file with libFLAC into interleaved 16-bit PCM, or works out that size from the
 * header alone. The library pushes each decoded frame to a write callback, and a Sink passed
 * through its context pointer gathers the bytes and remembers whether something went wrong.
 */
#include "tests/perf/bare_flac.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <cstring>

namespace {

struct Sink {
    char* dst;
    long capacity;
    long written = 0;
    bool wrong = false;
};

FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                     const FLAC__int32* const buffer[], void* context) {
    auto& sink = *static_cast<Sink*>(context);
    if (frame->header.bits_per_sample != 16) {
        sink.wrong = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    for (unsigned i = 0; i < frame->header.blocksize; ++i) {
        // libFLAC keeps one array per channel; this order interleaves them, so stereo comes out as
        // L0 R0 L1 R1.
        for (unsigned c = 0; c < frame->header.channels; ++c) {
            // A full buffer stops the decoder without setting wrong, so the bytes written so far
            // still count as the result.
            if (sink.written + 2 > sink.capacity) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            const auto sample = static_cast<std::int16_t>(buffer[c][i]);
            std::memcpy(sink.dst + sink.written, &sample, 2);
            sink.written += 2;
        }
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* context) {
    // Decoding may go on after an error, so the flag is what turns the result into -1.
    static_cast<Sink*>(context)->wrong = true;
}

}  // namespace

long BareFlacDecode(const char* path, char* dst, long capacity) {
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr) return -1;
    Sink sink{dst, capacity};
    long result = -1;
    if (FLAC__stream_decoder_init_file(decoder, path, &Write, nullptr, &Error, &sink) ==
        FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        FLAC__stream_decoder_process_until_end_of_stream(decoder);
        if (!sink.wrong) result = sink.written;
    }
    FLAC__stream_decoder_delete(decoder);
    return result;
}

long BareFlacPcmBytes(const char* path) {
    FLAC__StreamMetadata info;
    if (!FLAC__metadata_get_streaminfo(path, &info) || info.data.stream_info.bits_per_sample != 16) return -1;
    // total_samples counts per channel: 1000 in stereo give 4000 bytes. FLAC writes 0 for an
    // unknown length, which gives 0 here.
    return static_cast<long>(info.data.stream_info.total_samples * info.data.stream_info.channels * 2);
}
