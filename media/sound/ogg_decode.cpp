#include "media/sound/ogg_decode.h"

#include <cstdint>
#include <memory>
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

namespace {

// vorbisfile looks for a page anywhere in the first bytes, so nothing is
// ruled out by them.
bool TakesAnyFile(const unsigned char*, std::size_t) { return true; }

std::int32_t DecodeOgg(SoundFile& file, const unsigned char*, std::size_t, SoundBufferDesc& desc,
                       PcmDestination& destination, SoundEnd& end) {
    OggFile ogg;
    if (!ogg.Open(file.release())) {
        return Refused(end, ogg.OpenResult() == OV_ENOTVORBIS ? SoundStop::notFormat : SoundStop::badHeaders);
    }
    const vorbis_info* info = ogg.Info();
    if (info == nullptr) return Refused(end, SoundStop::failed);
    end.format = {info->channels, info->rate, ogg.PcmTotal()};
    std::unique_ptr<char[]> block;
    const std::int32_t reserved = ReserveBlock(destination, desc, end, block);
    if (reserved < 0) return reserved;
    // The size as the destination made room for it.
    const std::uint32_t size = desc.bufferBytes;
    const auto n = static_cast<std::uint32_t>(ogg.ReadPcm(block.get(), static_cast<int>(size)));
    return destination.Fill(std::move(block), n, n >= size, end);
}

}  // namespace

const SoundDecoder kOggVorbisDecoder{"Ogg Vorbis", &TakesAnyFile, &DecodeOgg};
