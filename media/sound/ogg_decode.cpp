#include "media/sound/ogg_decode.h"

#include <cstdint>
#include <memory>
#include <new>
#include <utility>

bool OggFile::Open(std::FILE* file) {
    Close();
    // ov_open leaves the stream open when it refuses it.
    openResult_ = ov_open(file, &vf_, nullptr, 0);
    if (openResult_ < 0) {
        std::fclose(file);
        return false;
    }
    opened_ = true;
    return true;
}

void OggFile::Close() {
    if (opened_) ov_clear(&vf_);  // closes the stream too
    opened_ = false;
}

const vorbis_info* OggFile::Info() { return opened_ ? ov_info(&vf_, -1) : nullptr; }
std::int64_t OggFile::PcmTotal() { return opened_ ? ov_pcm_total(&vf_, -1) : 0; }
int OggFile::ReadPcm(char* dst, int capacity) { return opened_ ? ::ReadPcm(vf_, dst, capacity) : 0; }

int ReadPcm(OggVorbis_File& decoder, char* dst, int capacity) {
    if (capacity <= 0) return 0;
    int total = 0;
    int link = 0;
    do {
        const long r = ov_read(&decoder, dst + total, capacity - total, 0, 2, 1, &link);
        // End of stream, a hole, a bad link or a read error: what decoded
        // before stays, and a read error must not loop for ever.
        if (r <= 0) break;
        total += static_cast<int>(r);
    } while (total < capacity);
    return total;
}

void FillSoundBufferDesc(SoundBufferDesc& desc, int channels, long rate, std::int64_t frames) {
    const auto blockAlign = static_cast<std::uint16_t>(channels * 2);
    desc.size = sizeof(SoundBufferDesc);
    desc.flags = kSoundBufferFlags;
    desc.bufferBytes = static_cast<std::uint32_t>(frames) * static_cast<std::uint32_t>(channels) * 2u;
    desc.reserved = 0;
    desc.formatTag = 1;  // WAVE_FORMAT_PCM
    desc.channels = static_cast<std::uint16_t>(channels);
    desc.samplesPerSec = static_cast<std::uint32_t>(rate);
    desc.avgBytesPerSec = static_cast<std::uint32_t>(blockAlign) * static_cast<std::uint32_t>(rate);
    desc.blockAlign = blockAlign;
    desc.bitsPerSample = 16;
    desc.last = 0;
}

namespace {

std::int32_t Ended(OggStop* stop, OggStop where, std::int32_t result) {
    if (stop != nullptr) *stop = where;
    return result;
}

// ov_open, which takes the stream (null: it did not open); where it stopped
// when the stream is not Ogg Vorbis.
bool OpenOggFile(std::FILE* file, OggFile& ogg, OggStop& where) {
    if (file == nullptr) {
        where = OggStop::cannotOpen;
        return false;
    }
    if (!ogg.Open(file)) {
        where = ogg.OpenResult() == OV_ENOTVORBIS ? OggStop::notOggVorbis : OggStop::badHeaders;
        return false;
    }
    return true;
}

// `n` bytes of a block of the buffer's `size` into the buffer, in one call.
std::int32_t WriteBlock(const char* block, std::uint32_t n, std::uint32_t size, SoundBufferTarget& target,
                        OggStop& stop) {
    if (n == 0) return Ended(&stop, OggStop::nothingDecoded, DecodeResult::fail);
    const std::int32_t written = target.Write(block, n);
    if (written < 0) return Ended(&stop, OggStop::writeRefused, written);
    return Ended(&stop, n >= size ? OggStop::decoded : OggStop::cutShort, DecodeResult::ok);
}

// The host's buffer, made once the stream's format is known.
class BufferDestination final : public PcmDestination {
public:
    explicit BufferDestination(SoundBufferTarget& target) : target_(target) {}

    std::int32_t Reserve(const OggFormat&, SoundBufferDesc& desc, OggStop& stop) override {
        const std::int32_t created = target_.Create(desc);
        if (created < 0) return Ended(&stop, OggStop::bufferRefused, created);
        return DecodeResult::ok;
    }
    std::int32_t Fill(std::unique_ptr<char[]> block, std::uint32_t bytes, std::uint32_t size, OggStop& stop) override {
        return WriteBlock(block.get(), bytes, size, target_, stop);
    }

private:
    SoundBufferTarget& target_;
};

// Memory of the decode's own, once the pool has admitted its size.
class MemoryDestination final : public PcmDestination {
public:
    MemoryDestination(DecodedPcm& out, PcmAdmission& admission) : out_(out), admission_(admission) {}

    std::int32_t Reserve(const OggFormat& format, SoundBufferDesc& desc, OggStop& stop) override {
        // A size the host's buffer would refuse, or one a block cannot have, is
        // left to the decode on the host's thread to answer for.
        const std::uint32_t size = desc.bufferBytes;
        if (size == 0 || size > static_cast<std::uint32_t>(INT32_MAX) || !admission_.Admit(size)) {
            return Ended(&stop, OggStop::failed, DecodeResult::fail);
        }
        format_ = format;
        return DecodeResult::ok;
    }
    std::int32_t Fill(std::unique_ptr<char[]> block, std::uint32_t bytes, std::uint32_t size, OggStop& stop) override {
        if (bytes == 0) return Ended(&stop, OggStop::nothingDecoded, DecodeResult::fail);
        out_.format = format_;
        out_.size = size;
        out_.bytes = bytes;
        out_.block = std::move(block);
        return Ended(&stop, bytes >= size ? OggStop::decoded : OggStop::cutShort, DecodeResult::ok);
    }

private:
    DecodedPcm& out_;
    PcmAdmission& admission_;
    OggFormat format_;
};

// The stream into one block of `size` bytes, handed to `destination`.
std::int32_t DecodeBlock(OggFile& ogg, std::uint32_t size, PcmDestination& destination, OggStop& stop) {
    try {
        // Not cleared: every byte handed on is decoded.
        std::unique_ptr<char[]> block(new (std::nothrow) char[size]);
        if (block == nullptr) return Ended(&stop, OggStop::noMemory, DecodeResult::outOfMemory);
        const int n = ogg.ReadPcm(block.get(), static_cast<int>(size));
        return destination.Fill(std::move(block), static_cast<std::uint32_t>(n), size, stop);
    } catch (...) {
        return Ended(&stop, OggStop::failed, DecodeResult::fail);
    }
}

}  // namespace

std::int32_t DecodeOpenedOgg(OggFile& ogg, SoundBufferDesc& desc, PcmDestination& destination, OggStop& stop) {
    const vorbis_info* info = ogg.Info();
    if (info == nullptr) return Ended(&stop, OggStop::failed, DecodeResult::fail);
    const OggFormat format{info->channels, info->rate, ogg.PcmTotal()};
    FillSoundBufferDesc(desc, format.channels, format.rate, format.frames);
    const std::int32_t reserved = destination.Reserve(format, desc, stop);
    if (reserved < 0) return reserved;
    // The size as the destination made room for it.
    return DecodeBlock(ogg, desc.bufferBytes, destination, stop);
}

std::int32_t DecodeOggSound(const char* path, SoundBufferDesc& desc, SoundBufferTarget& target, OggStop* stop) {
    return DecodeOggSound(std::fopen(path, "rb"), desc, target, stop);
}

std::int32_t DecodeOggSound(std::FILE* file, SoundBufferDesc& desc, SoundBufferTarget& target, OggStop* stop) {
    OggFile ogg;
    OggStop where = OggStop::failed;
    if (!OpenOggFile(file, ogg, where)) return Ended(stop, where, DecodeResult::fail);
    BufferDestination buffer(target);
    const std::int32_t result = DecodeOpenedOgg(ogg, desc, buffer, where);
    return Ended(stop, where, result);
}

bool OpenedOggVorbis(OggStop stop) {
    switch (stop) {
    case OggStop::decoded:
    case OggStop::cutShort:
    case OggStop::bufferRefused:
    case OggStop::noMemory:
    case OggStop::nothingDecoded:
    case OggStop::writeRefused:
        return true;
    case OggStop::cannotOpen:
    case OggStop::notOggVorbis:
    case OggStop::badHeaders:
    case OggStop::noDecoderMemory:
    case OggStop::failed:
        break;
    }
    return false;
}

bool DecodeOggToMemory(const char* path, DecodedPcm& out, PcmAdmission& admission) {
    return DecodeOggToMemory(std::fopen(path, "rb"), out, admission);
}

bool DecodeOggToMemory(std::FILE* file, DecodedPcm& out, PcmAdmission& admission) {
    OggFile ogg;
    OggStop where = OggStop::failed;
    if (!OpenOggFile(file, ogg, where)) return false;
    SoundBufferDesc desc{};
    MemoryDestination memory(out, admission);
    return DecodeOpenedOgg(ogg, desc, memory, where) >= 0;
}

std::int32_t WriteDecodedSound(const DecodedPcm& pcm, const char* path, SoundBufferDesc& desc,
                               SoundBufferTarget& target, OggStop* stop) {
    OggStop where = OggStop::failed;
    FillSoundBufferDesc(desc, pcm.format.channels, pcm.format.rate, pcm.format.frames);
    BufferDestination buffer(target);
    std::int32_t result = buffer.Reserve(pcm.format, desc, where);
    if (result < 0) return Ended(stop, where, result);
    if (desc.bufferBytes == pcm.size) {
        try {
            result = WriteBlock(pcm.block.get(), pcm.bytes, pcm.size, target, where);
        } catch (...) {
            result = Ended(&where, OggStop::failed, DecodeResult::fail);
        }
    } else {
        // The buffer as made asks for another size: the file decoded once more into it.
        OggFile ogg;
        result = OpenOggFile(std::fopen(path, "rb"), ogg, where) ? DecodeBlock(ogg, desc.bufferBytes, buffer, where)
                                                                 : DecodeResult::fail;
    }
    return Ended(stop, where, result);
}
