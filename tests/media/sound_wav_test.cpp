// WAV keysounds made by sox, ffmpeg and libsndfile, decoded by the hook into
// the host's DirectSound buffer and compared sample for sample with an
// independent decode (libsndfile's and sox's for ADPCM, a reading of the data
// chunk by the media script for PCM and float); cut files, fmt chunks that
// cannot be true, and the WAVs the host's loader keeps, each with its line in
// the log.
#include <doctest/doctest.h>

#include <windows.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "tests/log/log_reader.h"
#include "tests/media/sound_fakes.h"

BENCH_SCENARIO(sound_wav, .ini = "[Tervanix]\r\nLog=1\r\n");

namespace {

enum class Ending : std::uint8_t {
    whole,       // every sample, the buffer as large as the PCM
    cutShort,    // what the file has of its data; the log says it was cut short
    hostLoader,  // the host's loader, the record untouched; the log says why
};

struct WavCase {
    const char* media;   // NAME.wav and NAME.ref of the build's WAV media
    const char* stored;  // the name it lies under beside the chart's x.wav
    std::uint16_t channels;
    std::uint32_t rate;
    Ending ending;
    const char* said;  // the log's name of the format inside the WAV (a decode), or why the host's loader got it
    unsigned bits;     // the file's bits per sample as the log names them; 0: not named
};

std::string WavMedia(const std::string& name) { return SoundMedia(("wav\\" + name).c_str()); }

std::string ExpectedLine(const WavCase& c, const std::string& folder, std::size_t written, std::size_t bufferBytes) {
    std::string line = "sound " + folder + "\\x.wav: found " + c.stored + "; ";
    if (c.ending == Ending::hostLoader) {
        return line + "host's loader (" + c.said + "): buffer made";
    }
    line += std::string("plug-in decoded WAV (") + c.said + "), " + std::to_string(c.channels) + " ch, " +
            std::to_string(c.rate) + " Hz, ";
    if (c.bits != 0) line += std::to_string(c.bits) + " bits, ";
    if (c.ending == Ending::whole) return line + std::to_string(written) + " bytes";
    return line + std::to_string(written) + " of " + std::to_string(bufferBytes) + " bytes (cut short)";
}

}  // namespace

TEST_SUITE("sound_wav") {
    TEST_CASE("WAV keysounds reach the buffer exactly as the independent decode has them, or the host's loader") {
        const WavCase cases[] = {
            // MS-ADPCM: sox's blocks by the rate, ffmpeg's and libsndfile's of their own.
            {"ms-sox-stereo-44k", "x.wav", 2, 44100, Ending::whole, "MS-ADPCM", 0},
            {"ms-sox-mono-11k", "x.wav", 1, 11025, Ending::whole, "MS-ADPCM", 0},
            {"ms-sox-stereo-22k", "x.wav", 2, 22050, Ending::whole, "MS-ADPCM", 0},
            {"ms-ffmpeg-mono-48k-256", "x.wav", 1, 48000, Ending::whole, "MS-ADPCM", 0},
            {"ms-ffmpeg-stereo-32k-512", "x.wav", 2, 32000, Ending::whole, "MS-ADPCM", 0},
            {"ms-ffmpeg-stereo-44k-4096", "x.wav", 2, 44100, Ending::whole, "MS-ADPCM", 0},
            {"ms-sndfile-mono-16k", "x.wav", 1, 16000, Ending::whole, "MS-ADPCM", 0},
            // The file's own coefficient table, not the standard one.
            {"ms-own-coefficients", "x.wav", 2, 44100, Ending::whole, "MS-ADPCM", 0},
            // IMA-ADPCM.
            {"ima-sox-stereo-44k", "x.wav", 2, 44100, Ending::whole, "IMA-ADPCM", 0},
            {"ima-sox-mono-11k", "x.wav", 1, 11025, Ending::whole, "IMA-ADPCM", 0},
            {"ima-ffmpeg-mono-22k-2048", "x.wav", 1, 22050, Ending::whole, "IMA-ADPCM", 0},
            {"ima-ffmpeg-stereo-48k-256", "x.wav", 2, 48000, Ending::whole, "IMA-ADPCM", 0},
            {"ima-ffmpeg-stereo-16k-1024", "x.wav", 2, 16000, Ending::whole, "IMA-ADPCM", 0},
            {"ima-sndfile-stereo-22k", "x.wav", 2, 22050, Ending::whole, "IMA-ADPCM", 0},
            // PCM wider than 16 bits: ties and the clip at the top.
            {"pcm24-sndfile-stereo-48k", "x.wav", 2, 48000, Ending::whole, "PCM", 24},
            {"pcm24-sox-stereo-48k", "x.wav", 2, 48000, Ending::whole, "extensible PCM", 24},
            {"pcm24-ffmpeg-mono-22k", "x.wav", 1, 22050, Ending::whole, "extensible PCM", 24},
            {"pcm32-sndfile-mono-44k", "x.wav", 1, 44100, Ending::whole, "PCM", 32},
            {"pcm32-sox-stereo-48k", "x.wav", 2, 48000, Ending::whole, "extensible PCM", 32},
            // Float: within full scale, beyond it, NaN, the infinities, ties.
            {"float32-sox-stereo-44k", "x.wav", 2, 44100, Ending::whole, "IEEE float", 32},
            {"float32-ffmpeg-loud-stereo-48k", "x.wav", 2, 48000, Ending::whole, "extensible IEEE float", 32},
            {"float32-specials", "x.wav", 2, 44100, Ending::whole, "IEEE float", 32},
            {"float64-ffmpeg-mono-22k", "x.wav", 1, 22050, Ending::whole, "extensible IEEE float", 64},
            {"float64-sox-stereo-11k", "x.wav", 2, 11025, Ending::whole, "IEEE float", 64},
            {"float64-specials", "x.wav", 1, 22050, Ending::whole, "extensible IEEE float", 64},
            // WAVE_FORMAT_EXTENSIBLE.
            {"ext-16bit-6ch-48k", "x.wav", 6, 48000, Ending::whole, "extensible PCM", 16},
            {"ext-24bit-6ch-48k", "x.wav", 6, 48000, Ending::whole, "extensible PCM", 24},
            {"ext-float32-6ch-22k", "x.wav", 6, 22050, Ending::whole, "extensible IEEE float", 32},
            {"ext-8bit-6ch-22k", "x.wav", 6, 22050, Ending::whole, "extensible PCM", 8},
            {"ext-8bit-mono-96k", "x.wav", 1, 96000, Ending::whole, "extensible PCM", 8},
            {"ext-16bit-stereo-96k", "x.wav", 2, 96000, Ending::whole, "extensible PCM", 16},
            // Chunks around the audio, odd sizes, a RIFF size that is wrong.
            {"chunks-bext-24bit", "x.wav", 2, 22050, Ending::whole, "extensible PCM", 24},
            {"chunks-odd-sizes", "x.wav", 1, 11025, Ending::whole, "extensible PCM", 24},
            {"chunks-fact-float", "x.wav", 1, 11025, Ending::whole, "IEEE float", 32},
            {"riff-size-large", "x.wav", 2, 48000, Ending::whole, "PCM", 24},
            {"riff-size-small", "x.wav", 2, 48000, Ending::whole, "PCM", 24},
            // Whatever the file's name says.
            {"ms-sox-mono-11k", "x.ogg", 1, 11025, Ending::whole, "MS-ADPCM", 0},
            {"pcm24-ffmpeg-mono-22k", "x.mp3", 1, 22050, Ending::whole, "extensible PCM", 24},
            // Cut short.
            {"cut-ms-stereo-in-block", "x.wav", 2, 44100, Ending::cutShort, "MS-ADPCM", 0},
            {"cut-ms-mono-in-header", "x.wav", 1, 11025, Ending::cutShort, "MS-ADPCM", 0},
            {"cut-ima-stereo-in-block", "x.wav", 2, 44100, Ending::cutShort, "IMA-ADPCM", 0},
            {"cut-ima-stereo-between-channels", "x.wav", 2, 44100, Ending::cutShort, "IMA-ADPCM", 0},
            {"cut-ima-mono-after-header", "x.wav", 1, 11025, Ending::cutShort, "IMA-ADPCM", 0},
            {"cut-ima-mono-in-header", "x.wav", 1, 11025, Ending::cutShort, "IMA-ADPCM", 0},
            {"cut-pcm24-in-frame", "x.wav", 2, 48000, Ending::cutShort, "PCM", 24},
            {"cut-float64-in-frame", "x.wav", 1, 22050, Ending::cutShort, "extensible IEEE float", 64},
            // A fmt chunk that cannot be true.
            {"fmt-after-data", "x.wav", 0, 0, Ending::hostLoader, "WAV fmt chunk after its data", 0},
            {"fmt-missing", "x.wav", 0, 0, Ending::hostLoader, "WAV without a fmt chunk", 0},
            {"fmt-too-short-pcm24", "x.wav", 0, 0, Ending::hostLoader, "WAV fmt chunk too short for its format", 0},
            {"fmt-too-short-ms", "x.wav", 0, 0, Ending::hostLoader, "WAV fmt chunk too short for its format", 0},
            {"fmt-too-short-extensible", "x.wav", 0, 0, Ending::hostLoader, "WAV fmt chunk too short for its format",
             0},
            {"fmt-no-channels", "x.wav", 0, 0, Ending::hostLoader, "WAV of no channels", 0},
            {"fmt-zero-rate", "x.wav", 0, 0, Ending::hostLoader, "WAV at a rate of 0 Hz", 0},
            {"fmt-block-align-pcm24", "x.wav", 0, 0, Ending::hostLoader,
             "WAV block align does not match its bits and channels", 0},
            {"fmt-block-align-float", "x.wav", 0, 0, Ending::hostLoader,
             "WAV block align does not match its bits and channels", 0},
            {"fmt-ms-samples-past-block", "x.wav", 0, 0, Ending::hostLoader,
             "ADPCM samples per block do not fit the block", 0},
            {"fmt-ima-samples-past-block", "x.wav", 0, 0, Ending::hostLoader,
             "ADPCM samples per block do not fit the block", 0},
            {"fmt-ms-no-coefficients", "x.wav", 0, 0, Ending::hostLoader,
             "MS-ADPCM predictor index past the coefficient table", 0},
            {"ms-predictor-past-table-first", "x.wav", 0, 0, Ending::hostLoader,
             "MS-ADPCM predictor index past the coefficient table", 0},
            // Past the first block: the blocks before the damage play.
            {"ms-predictor-past-table", "x.wav", 2, 44100, Ending::cutShort, "MS-ADPCM", 0},
            {"fmt-extensible-alaw", "x.wav", 0, 0, Ending::hostLoader,
             "WAV extensible subformat neither PCM nor IEEE float", 0},
            // What the host's loader plays today, and gets as it does now.
            {"plain-8bit-mono-22k", "x.wav", 0, 0, Ending::hostLoader, "not Ogg Vorbis", 0},
            {"plain-16bit-stereo-44k", "x.wav", 0, 0, Ending::hostLoader, "not Ogg Vorbis", 0},
            {"plain-16bit-mono-11k", "x.mp3", 0, 0, Ending::hostLoader, "not Ogg Vorbis", 0},
            {"alaw-mono-22k", "x.wav", 0, 0, Ending::hostLoader, "not Ogg Vorbis", 0},
            {"mulaw-stereo-22k", "x.wav", 0, 0, Ending::hostLoader, "not Ogg Vorbis", 0},
            {"gsm-mono-8k", "x.wav", 0, 0, Ending::hostLoader, "not Ogg Vorbis", 0},
            {"mp3-in-wav", "x.wav", 0, 0, Ending::hostLoader, "not Ogg Vorbis", 0},
        };
        int index = 0;
        for (const WavCase& c : cases) {
            const std::string what = std::string(c.media) + " as " + c.stored;
            CAPTURE(what);
            const std::vector<std::uint8_t> reference = ReadFileBytes(WavMedia(std::string(c.media) + ".ref"));
            const std::vector<std::uint8_t> file = ReadFileBytes(WavMedia(std::string(c.media) + ".wav"));
            const std::string folder = FreshFolder(("wav" + std::to_string(index++)).c_str());
            WriteFileBytes(folder + "\\" + c.stored, file);
            const LogWatch log;
            SoundBench bench;
            SoundBufferDesc desc = PatternDesc();
            void* result = bench.Load(Widen(folder + "\\x.wav"), desc);
            FakeSoundBuffer* buffer = bench.directSound.BufferOf(result);

            if (c.ending == Ending::hostLoader) {
                CHECK(reinterpret_cast<std::uintptr_t>(result) == kHostLoaderResult);
                REQUIRE(bench.hostLoads.size() == 1);
                CHECK(bench.hostLoads[0].fileName == bench.lastFileName);
                CHECK(bench.hostLoads[0].desc == &desc);
                CHECK(bench.hostLoads[0].name == Widen(folder + "\\x.wav"));
                CHECK(bench.directSound.creates == 0);
                CHECK(bench.directSound.LiveBuffers() == 0);
                CHECK(DescUntouched(desc));
                CHECK(log.NewTexts() == std::vector<std::string>{ExpectedLine(c, Utf8(Widen(folder)), 0, 0)});
                continue;
            }
            CHECK(buffer != nullptr);
            if (buffer == nullptr) continue;
            CHECK(bench.hostLoads.empty());
            CHECK(bench.directSound.creates == 1);
            CHECK(bench.directSound.outputWasNull);
            REQUIRE(!reference.empty());
            if (c.ending == Ending::whole) {
                CheckFilled(desc, c.channels, c.rate, reference.size());
            } else {
                CheckFilled(desc, c.channels, c.rate, desc.bufferBytes);
                CHECK(desc.bufferBytes >= reference.size());
                // Sized from the bytes the file has, not from its data chunk's size.
                CHECK(desc.bufferBytes <= 4 * file.size());
            }
            CHECK(std::memcmp(&bench.directSound.descAtCreate, &desc, sizeof desc) == 0);
            CHECK(buffer->size == desc.bufferBytes);
            CHECK(buffer->writes == 1);
            CHECK(buffer->writeStart == 0);
            CHECK(buffer->writeFlags == 2);
            CHECK_MESSAGE(buffer->written == reference, PcmDifference(buffer->written, reference));
            CHECK(buffer->references == 1);
            CHECK(log.NewTexts() == std::vector<std::string>{ExpectedLine(c, Utf8(Widen(folder)),
                                                                          buffer->written.size(), desc.bufferBytes)});
            buffer->references = 0;  // the host's, released in its own time
        }
    }

    TEST_CASE("wide PCM and float round by their rule under any rounding mode the host's thread has set") {
        // MXCSR's rounding control: toward zero, up, down.
        const unsigned modes[] = {0x6000, 0x4000, 0x2000};
        const char* const media[] = {"float64-specials", "float32-specials", "float32-ffmpeg-loud-stereo-48k",
                                     "pcm24-sndfile-stereo-48k", "pcm32-sox-stereo-48k"};
        int index = 0;
        for (const char* name : media) {
            CAPTURE(std::string(name));
            const std::vector<std::uint8_t> reference = ReadFileBytes(WavMedia(std::string(name) + ".ref"));
            const std::string folder = FreshFolder(("wav-rounding" + std::to_string(index++)).c_str());
            WriteFileBytes(folder + "\\x.wav", ReadFileBytes(WavMedia(std::string(name) + ".wav")));
            for (const unsigned mode : modes) {
                CAPTURE(mode);
                SoundBench bench;
                SoundBufferDesc desc = PatternDesc();
                const unsigned mxcsr = _mm_getcsr();
                _mm_setcsr((mxcsr & ~0x6000U) | mode);
                void* result = bench.Load(Widen(folder + "\\x.wav"), desc);
                _mm_setcsr(mxcsr);
                FakeSoundBuffer* buffer = bench.directSound.BufferOf(result);
                REQUIRE(buffer != nullptr);
                CHECK_MESSAGE(buffer->written == reference, PcmDifference(buffer->written, reference));
                buffer->references = 0;
            }
        }
    }
}
