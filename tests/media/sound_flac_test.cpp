// FLAC keysounds, native and in Ogg, from the reference encoder and from
// ffmpeg's, decoded by the hook into the host's DirectSound buffer and
// compared sample for sample with `flac -d` reduced to 16 bits; cut and
// damaged files, and the rule that reduces a sample.
#include <doctest/doctest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "media/sound/flac_decode.h"
#include "tests/media/sound_fakes.h"

BENCH_SCENARIO(sound_flac);

namespace {

enum class Ending : std::uint8_t {
    whole,        // every frame, the buffer as large as the PCM
    cutShort,     // the frames before the cut or the damage, in a buffer of the whole length
    hostLoader,   // the headers do not read: the host's loader, the record untouched
    nothingMade,  // headers and no frame: a buffer made, released, then the host's loader
};

struct FlacCase {
    const char* media;   // NAME.flac or NAME.oga, and NAME.ref, of the build's FLAC media
    const char* stored;  // the name it lies under beside the chart's x.wav
    std::uint16_t channels;
    std::uint32_t rate;
    Ending ending;
};

constexpr const char* kWhole = "flac-16bit-stereo-44k";  // what the cut and damaged files were cut from

std::string FlacMedia(const std::string& name) { return SoundMedia(("flac\\" + name).c_str()); }

std::vector<std::uint8_t> MediaFile(const char* media) {
    const DWORD attributes = GetFileAttributesA(FlacMedia(std::string(media) + ".flac").c_str());
    return ReadFileBytes(FlacMedia(std::string(media) + (attributes != INVALID_FILE_ATTRIBUTES ? ".flac" : ".oga")));
}

}  // namespace

TEST_SUITE("sound_flac") {
    TEST_CASE("FLAC keysounds reach the buffer exactly as flac -d decodes them, reduced to 16 bits") {
        const FlacCase cases[] = {
            {"flac-8bit-mono-8k", "x.flac", 1, 8000, Ending::whole},
            {"flac-16bit-stereo-44k", "x.wav", 2, 44100, Ending::whole},  // FLAC under the chart's own name
            {"flac-16bit-stereo-44k-no-seektable", "x.flac", 2, 44100, Ending::whole},
            {"flac-16bit-stereo-44k-best", "x.flac", 2, 44100, Ending::whole},
            {"flac-16bit-stereo-44k-variable", "x.flac", 2, 44100, Ending::whole},
            {"flac-16bit-mono-16k-piped", "x.flac", 1, 16000, Ending::whole},  // no length, no MD5
            {"flac-24bit-stereo-48k", "x.flac", 2, 48000, Ending::whole},      // ties and the clip
            {"flac-24bit-mono-96k-192", "x.flac", 1, 96000, Ending::whole},
            {"flac-16bit-6ch-48k", "x.flac", 6, 48000, Ending::whole},
            {"flac-24bit-6ch-22k", "x.flac", 6, 22050, Ending::whole},
            {"flac-32bit-mono-44k", "x.flac", 1, 44100, Ending::whole},
            {"flac-16bit-mono-16k-ogg", "x.ogg", 1, 16000, Ending::whole},
            {"flac-24bit-stereo-48k-ogg", "x.mp3", 2, 48000, Ending::whole},  // whatever its name says
            {"ffmpeg-16bit-stereo-44k", "x.flac", 2, 44100, Ending::whole},
            {"ffmpeg-24bit-mono-96k", "x.flac", 1, 96000, Ending::whole},
            {"ffmpeg-16bit-6ch-48k", "x.flac", 6, 48000, Ending::whole},
            {"ffmpeg-16bit-stereo-44k-ogg", "x.ogg", 2, 44100, Ending::whole},
            {"ffmpeg-8bit-mono-8k", "x.flac", 1, 8000, Ending::whole},
            {"cut-in-third-frame", "x.flac", 2, 44100, Ending::cutShort},
            {"cut-one-byte-short", "x.flac", 2, 44100, Ending::cutShort},
            {"damaged-frame-crc", "x.flac", 2, 44100, Ending::cutShort},
            {"cut-in-streaminfo", "x.flac", 2, 44100, Ending::hostLoader},
            {"cut-in-seektable", "x.flac", 2, 44100, Ending::hostLoader},
            {"damaged-streaminfo", "x.flac", 2, 44100, Ending::hostLoader},
            {"cut-after-headers", "x.flac", 2, 44100, Ending::nothingMade},
        };
        const std::size_t wholeBytes = ReadFileBytes(FlacMedia(std::string(kWhole) + ".ref")).size();
        int index = 0;
        for (const FlacCase& c : cases) {
            CAPTURE(c.media);
            const std::vector<std::uint8_t> reference = ReadFileBytes(FlacMedia(std::string(c.media) + ".ref"));
            const std::string folder = FreshFolder(("flac" + std::to_string(index++)).c_str());
            WriteFileBytes(folder + "\\" + c.stored, MediaFile(c.media));
            SoundBench bench;
            SoundBufferDesc desc = PatternDesc();
            void* result = bench.Load(Widen(folder + "\\x.wav"), desc);
            FakeSoundBuffer* buffer = bench.directSound.BufferOf(result);

            if (c.ending == Ending::hostLoader || c.ending == Ending::nothingMade) {
                CHECK(reinterpret_cast<std::uintptr_t>(result) == kHostLoaderResult);
                CHECK(bench.hostLoads.size() == 1);
                CHECK(bench.directSound.LiveBuffers() == 0);
                if (c.ending == Ending::hostLoader) {
                    CHECK(bench.directSound.creates == 0);
                    const std::vector<std::uint8_t> pattern(sizeof desc, 0x5A);
                    CHECK(std::memcmp(&desc, pattern.data(), sizeof desc) == 0);
                } else {
                    CHECK(bench.directSound.creates == 1);
                    CheckFilled(desc, c.channels, c.rate, wholeBytes);
                }
                continue;
            }
            REQUIRE(buffer != nullptr);
            CHECK(bench.hostLoads.empty());
            CHECK(bench.directSound.creates == 1);
            CHECK(bench.directSound.outputWasNull);
            CheckFilled(desc, c.channels, c.rate, c.ending == Ending::whole ? reference.size() : wholeBytes);
            CHECK(std::memcmp(&bench.directSound.descAtCreate, &desc, sizeof desc) == 0);
            CHECK(buffer->size == desc.bufferBytes);
            CHECK(buffer->writes == 1);
            CHECK(buffer->writeStart == 0);
            CHECK(buffer->writeFlags == 2);
            REQUIRE(!reference.empty());
            CHECK(buffer->written.size() == reference.size());
            CHECK(buffer->written == reference);
            CHECK(buffer->references == 1);
            buffer->references = 0;  // the host's, released in its own time
        }
    }

    TEST_CASE("a sample is widened, or rounded to nearest with ties away from zero and clipped") {
        struct Rounding {
            std::int32_t sample;
            unsigned bits;
            std::int16_t expected;
        };
        const Rounding cases[] = {
            {0, 8, 0},
            {127, 8, 32512},
            {-128, 8, -32768},
            {-1, 4, -4096},
            {7, 4, 28672},
            {32767, 16, 32767},
            {-32768, 16, -32768},
            {0x7F, 24, 0},            // below half
            {0x80, 24, 1},            // a tie, away from zero
            {-0x80, 24, -1},          // a tie, away from zero
            {-0x7F, 24, 0},           // below half
            {0x17F, 24, 1},           // below half
            {0x180, 24, 2},           // a tie
            {-0x180, 24, -2},         // a tie
            {0x7FFF7F, 24, 32767},    // rounds down to the top
            {0x7FFF80, 24, 32767},    // rounds to 32768: clipped
            {0x7FFFFF, 24, 32767},    // the largest: clipped
            {-0x800000, 24, -32768},  // the smallest
            {-0x7FFF80, 24, -32768},  // a tie onto the smallest
            {0x8, 20, 1},             // a tie at 20 bits
            {-0x8, 20, -1},           // a tie at 20 bits
            {0x7FFFF, 20, 32767},     // clipped at 20 bits
            {0x8000, 32, 1},          // a tie at 32 bits
            {INT32_MAX, 32, 32767},   // clipped
            {INT32_MIN, 32, -32768},  // the smallest at 32 bits
            {-0x8000, 32, -1},        // a tie at 32 bits
            {0x4000, 17, 0x2000},     // one bit more: halves, ties away
            {0x1, 17, 1},             // a tie
            {-0x1, 17, -1},           // a tie
            {0x10000, 17, 32767},     // beyond 16 bits: clipped
        };
        for (const Rounding& c : cases) {
            CAPTURE(c.sample);
            CAPTURE(c.bits);
            CHECK(FlacSampleTo16(c.sample, c.bits) == c.expected);
        }
    }

    TEST_CASE("FLAC is known by its first bytes: fLaC, or an Ogg stream whose first packet is FLAC's") {
        const std::vector<std::uint8_t> native = MediaFile("flac-16bit-stereo-44k");
        const std::vector<std::uint8_t> ogg = MediaFile("flac-16bit-mono-16k-ogg");
        const std::vector<std::uint8_t> vorbis = ReadFileBytes(SoundMedia("mono22k.ogg"));
        const std::vector<std::uint8_t> wave = ReadFileBytes(SoundMedia("mono22k.wav"));
        struct Sniff {
            const char* what;
            const std::vector<std::uint8_t>* file;
            std::size_t bytes;
            FlacContainer expected;
        };
        const Sniff cases[] = {
            {"native", &native, kFlacSniffBytes, FlacContainer::native},
            {"native, its marker only", &native, 4, FlacContainer::native},
            {"native, less than its marker", &native, 3, FlacContainer::none},
            {"in Ogg", &ogg, kFlacSniffBytes, FlacContainer::ogg},
            {"in Ogg, the packet's start missing", &ogg, 27 + 1 + 4, FlacContainer::none},
            {"Ogg Vorbis", &vorbis, kFlacSniffBytes, FlacContainer::none},
            {"RIFF WAV", &wave, kFlacSniffBytes, FlacContainer::none},
        };
        for (const Sniff& c : cases) {
            CAPTURE(c.what);
            CHECK(SniffFlac(c.file->data(), std::min(c.bytes, c.file->size())) == c.expected);
        }
    }
}
