#include "media/sound/sound_decode.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "media/sound/flac_decode.h"
#include "media/sound/ogg_decode.h"
#include "media/sound/wav_decode.h"

namespace {

// The decoder table: the first row whose `takes` accepts the file's first
// bytes decodes it; a row that then finds the file not its own (notFormat)
// hands it on to the next row that takes it. Ogg Vorbis takes every file, so
// anything the others leave reaches it, as every file once did.
constexpr const SoundDecoder* kDecoders[] = {&kFlacDecoder, &kWavDecoder, &kOggVorbisDecoder};

// The host's buffer, made once the format is known; `made`: it is made
// already (PCM decoded ahead, decoded once more into the buffer as made).
class BufferDestination final : public PcmDestination {
public:
    explicit BufferDestination(SoundBufferTarget& target, bool made = false) : target_(target), made_(made) {}

    bool TakesUnsized() const override { return true; }
    std::int32_t Reserve(const PcmFormat& format, SoundBufferDesc& desc, SoundEnd& end) override {
        if (made_) return DecodeResult::ok;
        FillSoundBufferDesc(desc, format.channels, format.rate, format.frames);
        const std::int32_t created = target_.Create(desc);
        if (created < 0) return Ended(end, SoundStop::bufferRefused, created);
        return DecodeResult::ok;
    }
    std::int32_t Fill(std::unique_ptr<char[]> block, std::uint32_t bytes, bool whole, SoundEnd& end) override {
        return Write(block.get(), bytes, whole, end);
    }
    // `bytes` of `pcm` into the buffer, in one call.
    std::int32_t Write(const char* pcm, std::uint32_t bytes, bool whole, SoundEnd& end) {
        if (bytes == 0) return Refused(end, SoundStop::nothingDecoded);
        const std::int32_t written = target_.Write(pcm, bytes);
        if (written < 0) return Ended(end, SoundStop::writeRefused, written);
        return Ended(end, whole ? SoundStop::decoded : SoundStop::cutShort, DecodeResult::ok);
    }

private:
    SoundBufferTarget& target_;
    bool made_;
};

// Memory of the decode's own, once the pool has admitted its size.
class MemoryDestination final : public PcmDestination {
public:
    MemoryDestination(DecodedPcm& out, PcmAdmission& admission) : out_(out), admission_(admission) {}

    bool TakesUnsized() const override { return false; }
    std::int32_t Reserve(const PcmFormat& format, SoundBufferDesc& desc, SoundEnd& end) override {
        FillSoundBufferDesc(desc, format.channels, format.rate, format.frames);
        // A size the host's buffer would refuse, or one a block cannot have, is
        // left to the decode on the host's thread to answer for.
        const std::uint32_t size = desc.bufferBytes;
        if (size == 0 || size > static_cast<std::uint32_t>(INT32_MAX) || !admission_.Admit(size)) {
            return Refused(end, SoundStop::failed);
        }
        size_ = size;
        return DecodeResult::ok;
    }
    std::int32_t Fill(std::unique_ptr<char[]> block, std::uint32_t bytes, bool whole, SoundEnd& end) override {
        if (bytes == 0) return Refused(end, SoundStop::nothingDecoded);
        out_.format = end.format;
        out_.decoder = end.decoder;
        out_.size = size_;
        out_.bytes = bytes;
        out_.block = std::move(block);
        return Ended(end, whole ? SoundStop::decoded : SoundStop::cutShort, DecodeResult::ok);
    }

private:
    DecodedPcm& out_;
    PcmAdmission& admission_;
    std::uint32_t size_ = 0;
};

// One decoder on the file, which it may take; nothing it does unwinds.
std::int32_t RunDecoder(const SoundDecoder& decoder, SoundFile& file, const unsigned char* head, std::size_t bytes,
                        SoundBufferDesc& desc, PcmDestination& destination, SoundEnd& end) {
    end.decoder = &decoder;
    try {
        return decoder.decode(file, head, bytes, desc, destination, end);
    } catch (...) {
        return Refused(end, SoundStop::failed);
    }
}

// The file at `path` to the decoder its first bytes pick; `handOn`: a row
// that finds the file not its own passes it to the next row that takes it.
std::int32_t Decode(const char* path, SoundBufferDesc& desc, PcmDestination& destination, SoundEnd& end, bool handOn) {
    SoundFile file(std::fopen(path, "rb"));
    if (file == nullptr) return Refused(end, SoundStop::cannotOpen);
    unsigned char head[kSoundHeadBytes];
    const std::size_t bytes = std::fread(head, 1, sizeof head, file.get());
    std::int32_t result = Refused(end, SoundStop::failed);
    for (const SoundDecoder* decoder : kDecoders) {
        if (!decoder->takes(head, bytes)) continue;
        // Every decoder reads the file from its start.
        if (std::fseek(file.get(), 0, SEEK_SET) != 0) return Refused(end, SoundStop::failed);
        result = RunDecoder(*decoder, file, head, bytes, desc, destination, end);
        if (end.stop != SoundStop::notFormat || !handOn || file == nullptr) break;
    }
    return result;
}

}  // namespace

std::int32_t DecodeSound(const char* path, SoundBufferDesc& desc, SoundBufferTarget& target, SoundEnd& end) {
    BufferDestination buffer(target);
    return Decode(path, desc, buffer, end, true);
}

bool DecodeSoundToMemory(const char* path, DecodedPcm& out, PcmAdmission& admission) {
    SoundBufferDesc desc{};
    SoundEnd end;
    MemoryDestination memory(out, admission);
    // A file its decoder hands on is left to the host's thread: a worker
    // reading on would only slow the host's own reads.
    return Decode(path, desc, memory, end, false) >= 0;
}

std::int32_t WriteDecodedPcm(const DecodedPcm& pcm, const char* path, SoundBufferDesc& desc, SoundBufferTarget& target,
                             SoundEnd& end) {
    end.decoder = pcm.decoder;
    end.format = pcm.format;
    BufferDestination buffer(target);
    const std::int32_t created = buffer.Reserve(pcm.format, desc, end);
    if (created < 0) return created;
    if (desc.bufferBytes == pcm.size) {
        try {
            return buffer.Write(pcm.block.get(), pcm.bytes, pcm.bytes >= pcm.size, end);
        } catch (...) {
            return Refused(end, SoundStop::failed);
        }
    }
    // The buffer as made asks for another size: the file decoded once more into it.
    BufferDestination made(target, true);
    return Decode(path, desc, made, end, true);
}
