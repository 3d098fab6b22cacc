#include "media/sound/flac_decode.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

FlacContainer SniffFlac(const unsigned char* head, std::size_t bytes) {
    if (bytes >= 4 && std::memcmp(head, "fLaC", 4) == 0) return FlacContainer::native;
    // The first page of an Ogg FLAC stream begins with the mapping's packet.
    static constexpr unsigned char kMapping[] = {0x7F, 'F', 'L', 'A', 'C'};
    if (bytes < 27 || std::memcmp(head, "OggS", 4) != 0) return FlacContainer::none;
    const std::size_t packet = 27 + std::size_t{head[26]};
    if (bytes < packet + sizeof kMapping || std::memcmp(head + packet, kMapping, sizeof kMapping) != 0) {
        return FlacContainer::none;
    }
    return FlacContainer::ogg;
}

namespace {

// The stream's format as its STREAMINFO gives it; frames 0: not known.
struct FlacFormat {
    unsigned channels = 0;
    unsigned rate = 0;
    unsigned bits = 0;
    std::uint64_t frames = 0;
};

// DirectSound's largest buffer (DSBSIZE_MAX): where a stream that does not
// give its length stops growing.
constexpr std::uint32_t kMaxUnknownBytes = 0x0FFFFFFF;
// Where such a block starts; it doubles from there.
constexpr std::uint64_t kFirstUnknownBytes = std::uint64_t{64} << 10;

struct DecoderDeleter {
    void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};

// One libFLAC decoder reading a file of ours; the PCM goes into a block the
// caller gives, or into one that grows when the stream does not say how long
// it is.
class FlacFile {
public:
    FlacFile() = default;
    FlacFile(const FlacFile&) = delete;
    FlacFile& operator=(const FlacFile&) = delete;
    // The decoder goes before the file it reads.
    ~FlacFile() { decoder_.reset(); }

    // Takes the stream, at its start, and reads the headers up to the first
    // frame; decoded: they read whole.
    SoundStop Open(SoundFile file, FlacContainer container) {
        file_ = std::move(file);
        decoder_.reset(FLAC__stream_decoder_new());
        if (decoder_ == nullptr) return SoundStop::noDecoderMemory;
        const FLAC__StreamDecoderInitStatus init =
            container == FlacContainer::native
                ? FLAC__stream_decoder_init_stream(decoder_.get(), &Read, nullptr, nullptr, nullptr, &Eof, &Write,
                                                   &Metadata, &Error, this)
                : FLAC__stream_decoder_init_ogg_stream(decoder_.get(), &Read, nullptr, nullptr, nullptr, &Eof, &Write,
                                                       &Metadata, &Error, this);
        if (init == FLAC__STREAM_DECODER_INIT_STATUS_MEMORY_ALLOCATION_ERROR) return SoundStop::noDecoderMemory;
        if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK) return SoundStop::failed;
        const bool read = FLAC__stream_decoder_process_until_end_of_metadata(decoder_.get());
        if (Out(FLAC__stream_decoder_get_state(decoder_.get())) == Ending::noMemory) return SoundStop::noDecoderMemory;
        // A frame comes next only when every header read whole.
        if (!read || damaged_ || !hasFormat_ ||
            FLAC__stream_decoder_get_state(decoder_.get()) != FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC) {
            return SoundStop::badHeaders;
        }
        return SoundStop::decoded;
    }

    const FlacFormat& Format() const { return format_; }
    // The format as the destination and the log take it, for `frames`.
    PcmFormat Pcm(std::uint64_t frames) const {
        return {static_cast<int>(format_.channels), static_cast<long>(format_.rate), static_cast<std::int64_t>(frames),
                nullptr, format_.bits};
    }
    std::uint32_t FrameBytes() const { return format_.channels * 2u; }

    // Up to `capacity` bytes into `dst`; the bytes written, whole frames. Ends
    // at the end of the stream, at the first damage and when the block is full.
    std::uint32_t ReadPcm(char* dst, std::uint32_t capacity) {
        sink_ = dst;
        capacity_ = capacity;
        return Decode();
    }

    // The whole stream into a block that grows, up to kMaxUnknownBytes.
    std::uint32_t ReadAll(std::unique_ptr<char[]>& block) {
        growing_ = true;
        const std::uint32_t bytes = Decode();
        block = std::move(grown_);
        return bytes;
    }

    bool RanOutOfMemory() const { return outOfMemory_; }
    // Whether the decode stopped before the end of the stream.
    bool StoppedEarly() const { return damaged_ || outOfMemory_; }

private:
    enum class Ending : std::uint8_t { more, end, noMemory };
    static Ending Out(FLAC__StreamDecoderState state) {
        switch (state) {
        case FLAC__STREAM_DECODER_SEARCH_FOR_METADATA:
        case FLAC__STREAM_DECODER_READ_METADATA:
        case FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC:
        case FLAC__STREAM_DECODER_READ_FRAME:
            return Ending::more;
        case FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR:
            return Ending::noMemory;
        default:
            return Ending::end;
        }
    }

    std::uint32_t Decode() {
        written_ = 0;
        while (!damaged_ && !full_ && !outOfMemory_) {
            const bool ok = FLAC__stream_decoder_process_single(decoder_.get());
            const Ending ending = Out(FLAC__stream_decoder_get_state(decoder_.get()));
            if (ending == Ending::noMemory) outOfMemory_ = true;
            if (!ok || ending != Ending::more) break;
        }
        return written_;
    }

    // Room for `frames` more frames, growing the block when it may; the
    // frames that fit.
    std::uint32_t Room(std::uint32_t frames) {
        const std::uint32_t frameBytes = FrameBytes();
        std::uint32_t room = (capacity_ - written_) / frameBytes;
        if (!growing_ || room >= frames) return std::min(room, frames);
        const std::uint32_t limit = kMaxUnknownBytes / frameBytes * frameBytes;
        const std::uint64_t wanted = std::uint64_t{written_} + std::uint64_t{frames} * frameBytes;
        if (wanted > limit) return (limit - written_) / frameBytes;
        const std::uint64_t doubled = std::max<std::uint64_t>(kFirstUnknownBytes, capacity_ * 2ull);
        const auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max(wanted, doubled), limit));
        std::unique_ptr<char[]> bigger = AllocateBlock(size);
        if (bigger == nullptr) {
            outOfMemory_ = true;
            return 0;
        }
        if (written_ != 0) std::memcpy(bigger.get(), grown_.get(), written_);
        grown_ = std::move(bigger);
        sink_ = grown_.get();
        capacity_ = size;
        room = (capacity_ - written_) / frameBytes;
        return std::min(room, frames);
    }

    FLAC__StreamDecoderWriteStatus Store(const FLAC__Frame& frame, const FLAC__int32* const channels[]) {
        // Past the first damage nothing is kept, so a frame libFLAC finds
        // after it (or the silence it puts in for a gap) ends the decode.
        if (damaged_ || frame.header.channels != format_.channels) {
            damaged_ = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        const std::uint32_t frames = Room(frame.header.blocksize);
        const unsigned count = format_.channels;
        const unsigned bits = frame.header.bits_per_sample;
        char* out = sink_ + written_;
        for (std::uint32_t i = 0; i < frames; ++i) {
            for (unsigned c = 0; c < count; ++c) {
                const std::int16_t sample =
                    bits == 16
                        ? static_cast<std::int16_t>(std::clamp<FLAC__int32>(channels[c][i], INT16_MIN, INT16_MAX))
                        : FlacSampleTo16(channels[c][i], bits);
                std::memcpy(out, &sample, sizeof sample);
                out += sizeof sample;
            }
        }
        written_ += frames * FrameBytes();
        if (frames < frame.header.blocksize) {
            full_ = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderReadStatus Read(const FLAC__StreamDecoder*, FLAC__byte buffer[], std::size_t* bytes,
                                              void* self) {
        std::FILE* file = static_cast<FlacFile*>(self)->file_.get();
        *bytes = std::fread(buffer, 1, *bytes, file);
        if (*bytes != 0) return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
        // A read error ends the stream as its end does: what decoded stays.
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__bool Eof(const FLAC__StreamDecoder*, void* self) {
        std::FILE* file = static_cast<FlacFile*>(self)->file_.get();
        return std::feof(file) != 0 || std::ferror(file) != 0;
    }

    static FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                const FLAC__int32* const buffer[], void* self) {
        return static_cast<FlacFile*>(self)->Store(*frame, buffer);
    }

    static void Metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self) {
        auto& file = *static_cast<FlacFile*>(self);
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || file.hasFormat_) return;
        const FLAC__StreamMetadata_StreamInfo& info = metadata->data.stream_info;
        // What libFLAC reads it does not check: a format no buffer can take is
        // a damaged header.
        if (info.channels < 1 || info.channels > FLAC__MAX_CHANNELS || info.bits_per_sample < 4 ||
            info.bits_per_sample > 32 || info.sample_rate == 0) {
            file.damaged_ = true;
            return;
        }
        file.format_ = {info.channels, info.sample_rate, info.bits_per_sample, info.total_samples};
        file.hasFormat_ = true;
    }

    static void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self) {
        static_cast<FlacFile*>(self)->damaged_ = true;
    }

    SoundFile file_;
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder_;
    FlacFormat format_;
    bool hasFormat_ = false;
    bool damaged_ = false;
    bool full_ = false;
    bool outOfMemory_ = false;
    bool growing_ = false;
    char* sink_ = nullptr;
    std::uint32_t capacity_ = 0;
    std::uint32_t written_ = 0;
    std::unique_ptr<char[]> grown_;
};

// A stream that gives its length: room made first, as for Ogg Vorbis, and the
// PCM decoded into a block of the size the destination made it.
std::int32_t DecodeKnownLength(FlacFile& flac, SoundBufferDesc& desc, PcmDestination& destination, SoundEnd& end) {
    const FlacFormat& format = flac.Format();
    if (!FitsSoundBuffer(static_cast<int>(format.channels), format.frames)) return Refused(end, SoundStop::tooLong);
    std::unique_ptr<char[]> block;
    const std::int32_t reserved = ReserveBlock(destination, desc, end, block);
    if (reserved < 0) return reserved;
    const std::uint32_t size = desc.bufferBytes;
    const std::uint32_t n = flac.ReadPcm(block.get(), size);
    if (n == 0 && flac.RanOutOfMemory()) return Refused(end, SoundStop::noDecoderMemory);
    return destination.Fill(std::move(block), n, n >= size, end);
}

// A stream whose headers leave its length open: decoded first, the room made
// for what it held.
std::int32_t DecodeUnknownLength(FlacFile& flac, SoundBufferDesc& desc, PcmDestination& destination, SoundEnd& end) {
    // Memory admitted ahead must know its size before the decode.
    if (!destination.TakesUnsized()) return Refused(end, SoundStop::failed);
    std::unique_ptr<char[]> block;
    const std::uint32_t n = flac.ReadAll(block);
    if (n == 0) return Refused(end, flac.RanOutOfMemory() ? SoundStop::noMemory : SoundStop::nothingDecoded);
    end.format = flac.Pcm(n / flac.FrameBytes());
    const std::int32_t reserved = destination.Reserve(end.format, desc, end);
    if (reserved < 0) return reserved;
    const std::uint32_t bytes = std::min(n, desc.bufferBytes);
    return destination.Fill(std::move(block), bytes, bytes == n && !flac.StoppedEarly(), end);
}

bool TakesFlac(const unsigned char* head, std::size_t bytes) { return SniffFlac(head, bytes) != FlacContainer::none; }

std::int32_t DecodeFlac(SoundFile& file, const unsigned char* head, std::size_t bytes, SoundBufferDesc& desc,
                        PcmDestination& destination, SoundEnd& end) {
    const FlacContainer container = SniffFlac(head, bytes);
    if (container == FlacContainer::none) return Refused(end, SoundStop::notFormat);
    FlacFile flac;
    const SoundStop opened = flac.Open(std::move(file), container);
    if (opened != SoundStop::decoded) return Refused(end, opened);
    end.format = flac.Pcm(flac.Format().frames);
    return flac.Format().frames != 0 ? DecodeKnownLength(flac, desc, destination, end)
                                     : DecodeUnknownLength(flac, desc, destination, end);
}

}  // namespace

const SoundDecoder kFlacDecoder{"FLAC", &TakesFlac, &DecodeFlac};
