/*
 * Decodes an Ogg Vorbis file into one block of 16-bit PCM and hands it to a sound buffer target.
 * DecodeOggSound runs the steps in a fixed order: open, describe the buffer from the stream's
 * format and length, create it, decode, write. Once Open succeeds, the OggFile's destructor closes
 * the stream on whichever return is taken. Ended pairs each HRESULT with the point where the
 * decode stopped.
 */
#include "media/ogg_decode.h"

#include <memory>
#include <new>

bool OggFile::Open(std::FILE* file) {
    // A decoder still open from an earlier call is cleared first, or ov_open would overwrite vf_
    // and leak it.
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
    // Makes a second Close, such as the destructor's after an explicit one, do nothing.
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
        // One ov_read may give far less than was asked, so the loop asks again for the rest; 0, 2,
        // 1 mean little-endian, 16-bit, signed.
        const long r = ov_read(&decoder, dst + total, capacity - total, 0, 2, 1, &link);
        // End of stream, a hole, a bad link or a read error: what decoded
        // before stays, and a read error must not loop for ever.
        if (r <= 0) break;
        total += static_cast<int>(r);
    } while (total < capacity);
    return total;
}

// Two channels at 44100 Hz and 1000 frames give a blockAlign of 4, bufferBytes of 4000 and
// avgBytesPerSec of 176400.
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

}  // namespace

std::int32_t DecodeOggSound(const char* path, SoundBufferDesc& desc, SoundBufferTarget& target, OggStop* stop) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return Ended(stop, OggStop::cannotOpen, DecodeResult::fail);
    OggFile ogg;
    if (!ogg.Open(file)) {
        const OggStop where = ogg.OpenResult() == OV_ENOTVORBIS ? OggStop::notOggVorbis : OggStop::badHeaders;
        return Ended(stop, where, DecodeResult::fail);
    }

    const vorbis_info* info = ogg.Info();
    if (info == nullptr) return Ended(stop, OggStop::failed, DecodeResult::fail);
    FillSoundBufferDesc(desc, info->channels, info->rate, ogg.PcmTotal());

    const std::int32_t created = target.Create(desc);
    if (created < 0) return Ended(stop, OggStop::bufferRefused, created);
    try {
        // The size as the buffer was made with it; not cleared, every byte
        // handed on is decoded.
        const std::uint32_t size = desc.bufferBytes;
        std::unique_ptr<char[]> block(new char[size]);
        const int n = ogg.ReadPcm(block.get(), static_cast<int>(size));
        // A stream of no frames ends here too: its size is 0, and ReadPcm gives 0 for no capacity.
        if (n == 0) return Ended(stop, OggStop::nothingDecoded, DecodeResult::fail);
        const std::int32_t written = target.Write(block.get(), static_cast<std::uint32_t>(n));
        if (written < 0) return Ended(stop, OggStop::writeRefused, written);
        // A short decode is still ok: with 3000 of 4000 bytes decoded, those 3000 are written and
        // only the stop says cutShort.
        const bool whole = static_cast<std::uint32_t>(n) >= size;
        return Ended(stop, whole ? OggStop::decoded : OggStop::cutShort, DecodeResult::ok);
    } catch (const std::bad_alloc&) {
        return Ended(stop, OggStop::noMemory, DecodeResult::outOfMemory);
    } catch (...) {
        return Ended(stop, OggStop::failed, DecodeResult::fail);
    }
}
