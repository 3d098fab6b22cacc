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

// fopen and ov_open; where it stopped when the stream is not Ogg Vorbis.
bool OpenOggFile(const char* path, OggFile& ogg, OggStop& where) {
    std::FILE* file = std::fopen(path, "rb");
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
std::int32_t WriteBlock(const char* block, int n, std::uint32_t size, SoundBufferTarget& target, OggStop* stop) {
    if (n == 0) return Ended(stop, OggStop::nothingDecoded, DecodeResult::fail);
    const std::int32_t written = target.Write(block, static_cast<std::uint32_t>(n));
    if (written < 0) return Ended(stop, OggStop::writeRefused, written);
    const bool whole = static_cast<std::uint32_t>(n) >= size;
    return Ended(stop, whole ? OggStop::decoded : OggStop::cutShort, DecodeResult::ok);
}

// Once the buffer is made: the stream into a block of the buffer's size.
std::int32_t DecodeIntoBuffer(OggFile& ogg, const SoundBufferDesc& desc, SoundBufferTarget& target, OggStop* stop) {
    try {
        // The size as the buffer was made with it; not cleared, every byte
        // handed on is decoded.
        const std::uint32_t size = desc.bufferBytes;
        std::unique_ptr<char[]> block(new char[size]);
        const int n = ogg.ReadPcm(block.get(), static_cast<int>(size));
        return WriteBlock(block.get(), n, size, target, stop);
    } catch (const std::bad_alloc&) {
        return Ended(stop, OggStop::noMemory, DecodeResult::outOfMemory);
    } catch (...) {
        return Ended(stop, OggStop::failed, DecodeResult::fail);
    }
}

}  // namespace

std::int32_t DecodeOggSound(const char* path, SoundBufferDesc& desc, SoundBufferTarget& target, OggStop* stop) {
    OggFile ogg;
    OggStop where = OggStop::failed;
    if (!OpenOggFile(path, ogg, where)) return Ended(stop, where, DecodeResult::fail);

    const vorbis_info* info = ogg.Info();
    if (info == nullptr) return Ended(stop, OggStop::failed, DecodeResult::fail);
    FillSoundBufferDesc(desc, info->channels, info->rate, ogg.PcmTotal());

    const std::int32_t created = target.Create(desc);
    if (created < 0) return Ended(stop, OggStop::bufferRefused, created);
    return DecodeIntoBuffer(ogg, desc, target, stop);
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
    OggFile ogg;
    OggStop where = OggStop::failed;
    if (!OpenOggFile(path, ogg, where)) return false;
    const vorbis_info* info = ogg.Info();
    if (info == nullptr) return false;
    SoundBufferDesc desc{};
    const std::int64_t frames = ogg.PcmTotal();
    FillSoundBufferDesc(desc, info->channels, info->rate, frames);
    const std::uint32_t size = desc.bufferBytes;
    // A size the host's buffer would refuse, or one a block cannot have, is
    // left to the decode on the host's thread to answer for.
    if (size == 0 || size > static_cast<std::uint32_t>(INT32_MAX) || !admission.Admit(size)) return false;
    std::unique_ptr<char[]> block(new (std::nothrow) char[size]);
    if (block == nullptr) return false;
    const int n = ogg.ReadPcm(block.get(), static_cast<int>(size));
    if (n <= 0) return false;
    out.channels = info->channels;
    out.rate = info->rate;
    out.frames = frames;
    out.size = size;
    out.bytes = static_cast<std::uint32_t>(n);
    out.block = std::move(block);
    return true;
}

std::int32_t WriteDecodedSound(const DecodedPcm& pcm, const char* path, SoundBufferDesc& desc,
                               SoundBufferTarget& target, OggStop* stop) {
    FillSoundBufferDesc(desc, pcm.channels, pcm.rate, pcm.frames);
    const std::int32_t created = target.Create(desc);
    if (created < 0) return Ended(stop, OggStop::bufferRefused, created);
    if (desc.bufferBytes == pcm.size) {
        try {
            return WriteBlock(pcm.block.get(), static_cast<int>(pcm.bytes), pcm.size, target, stop);
        } catch (...) {
            return Ended(stop, OggStop::failed, DecodeResult::fail);
        }
    }
    OggFile ogg;
    OggStop where = OggStop::failed;
    if (!OpenOggFile(path, ogg, where)) return Ended(stop, where, DecodeResult::fail);
    return DecodeIntoBuffer(ogg, desc, target, stop);
}
