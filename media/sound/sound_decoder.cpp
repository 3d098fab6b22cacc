/*
 * Gives the decoders their shared ground: recording how a decode ended and wording it for the log,
 * reserving room for PCM, describing the buffer, and bringing samples to 16 bits. Every stop set
 * here goes through Ended, which passes the result code back so that a caller can record and
 * return in one statement. ReserveBlock reads end.format, so a decoder must have stored the format
 * there before calling it.
 */
#include "media/sound/sound_decoder.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

// A stop's text: `before`, the decoder's name when `named`, then `after`.
struct StopText {
    SoundStop stop;
    const char* before;
    bool named;
    const char* after;
};

// Rows stand in the order of the SoundStop values, because Describe also indexes the table by
// value for its fallback row. A new stop needs its row at the matching place.
constexpr StopText kStopTexts[] = {
    {SoundStop::decoded, "decoded", false, ""},
    {SoundStop::cutShort, "cut short", false, ""},
    {SoundStop::cannotOpen, "the file does not open", false, ""},
    {SoundStop::notFormat, "not ", true, ""},
    {SoundStop::badHeaders, "damaged ", true, " headers"},
    {SoundStop::tooLong, "", true, " stream too long for a sound buffer"},
    {SoundStop::bufferRefused, "buffer refused", false, ""},
    {SoundStop::noMemory, "no memory for the PCM", false, ""},
    {SoundStop::noDecoderMemory, "no memory for the decoder", false, ""},
    {SoundStop::nothingDecoded, "no audio decoded", false, ""},
    {SoundStop::writeRefused, "buffer write refused", false, ""},
    {SoundStop::failed, "failed in the decoder", false, ""},
    {SoundStop::fmtAfterData, "WAV fmt chunk after its data", false, ""},
    {SoundStop::fmtTooShort, "WAV fmt chunk too short for its format", false, ""},
    {SoundStop::fmtMissing, "WAV without a fmt chunk", false, ""},
    {SoundStop::noChannels, "WAV of no channels", false, ""},
    {SoundStop::noRate, "WAV at a rate of 0 Hz", false, ""},
    {SoundStop::badBlockAlign, "WAV block align does not match its bits and channels", false, ""},
    {SoundStop::badSamplesPerBlock, "ADPCM samples per block do not fit the block", false, ""},
    {SoundStop::badPredictor, "MS-ADPCM predictor index past the coefficient table", false, ""},
    {SoundStop::badSubformat, "WAV extensible subformat neither PCM nor IEEE float", false, ""},
};

}  // namespace

// Damaged headers and the WAV fmt stops count as not opened, as does the general failure, which
// may come before any format was read.
bool SoundEnd::Opened() const {
    switch (stop) {
    case SoundStop::decoded:
    case SoundStop::cutShort:
    case SoundStop::tooLong:
    case SoundStop::bufferRefused:
    case SoundStop::noMemory:
    case SoundStop::nothingDecoded:
    case SoundStop::writeRefused:
        return true;
    default:
        return false;
    }
}

void SoundEnd::Describe(char* text, std::size_t size) const {
    const auto row = std::find_if(std::begin(kStopTexts), std::end(kStopTexts),
                                  [this](const StopText& t) { return t.stop == stop; });
    const StopText& found = row != std::end(kStopTexts) ? *row : kStopTexts[static_cast<int>(SoundStop::failed)];
    // The decoder is null when none got the file; "sound" then stands in for its name.
    const char* name = found.named && decoder != nullptr ? decoder->name : found.named ? "sound" : "";
    std::snprintf(text, size, "%s%s%s", found.before, name, found.after);
}

std::int32_t Ended(SoundEnd& end, SoundStop stop, std::int32_t result) {
    end.stop = stop;
    return result;
}

std::int32_t Refused(SoundEnd& end, SoundStop stop) {
    const bool memory = stop == SoundStop::noMemory || stop == SoundStop::noDecoderMemory;
    return Ended(end, stop, memory ? DecodeResult::outOfMemory : DecodeResult::fail);
}

std::int32_t ReserveBlock(PcmDestination& destination, SoundBufferDesc& desc, SoundEnd& end,
                          std::unique_ptr<char[]>& block) {
    const std::int32_t reserved = destination.Reserve(end.format, desc, end);
    if (reserved < 0) return reserved;
    // Sized only after Reserve, which may fill desc. A destination whose buffer is already made
    // leaves desc alone, so the size already in it counts.
    block = AllocateBlock(desc.bufferBytes);
    if (block == nullptr) return Refused(end, SoundStop::noMemory);
    return DecodeResult::ok;
}

void FillSoundBufferDesc(SoundBufferDesc& desc, int channels, long rate, std::int64_t frames) {
    const auto blockAlign = static_cast<std::uint16_t>(channels * 2);
    desc.size = sizeof(SoundBufferDesc);
    desc.flags = kSoundBufferFlags;
    // Wraps modulo 2^32 without a check: 1073741825 stereo frames give 4 bytes. FitsSoundBuffer
    // tells beforehand whether a count fits.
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

bool FitsSoundBuffer(int channels, std::uint64_t frames) {
    if (channels <= 0) return false;
    const std::uint64_t frameBytes = static_cast<std::uint64_t>(channels) * 2u;
    // Dividing the limit avoids a product that could overflow 64 bits. For stereo the largest
    // count is 4294967295 / 4 = 1073741823 frames.
    return frames <= UINT32_MAX / frameBytes;
}

std::int16_t SampleTo16(std::int32_t sample, unsigned bits) {
    std::int64_t v = sample;
    if (bits < 16) {
        // Multiplies because the sample may be negative: 8-bit -128 becomes -128 * 256 = -32768.
        v *= std::int64_t{1} << (16 - bits);
    } else if (bits > 16) {
        const unsigned shift = bits - 16;
        const std::int64_t half = std::int64_t{1} << (shift - 1);
        // Negative samples are rounded by magnitude, so both signs behave alike: at 24 bits, 384
        // gives 2 and -384 gives -2. Rounding can also pass the top: 8388607 gives 32768, which
        // the clamp brings to 32767.
        v = v >= 0 ? (v + half) >> shift : -((half - v) >> shift);
    }
    // A damaged frame can hold samples beyond its bit depth.
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, INT16_MIN, INT16_MAX));
}
