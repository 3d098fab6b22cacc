// Ogg Vorbis keysounds decoded by the hook into the host's DirectSound buffer,
// compared with the reference decoder's output for the same file.
#include <doctest/doctest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "media/sound/ogg_decode.h"
#include "tests/media/sound_fakes.h"

BENCH_SCENARIO(sound_decode);

namespace {

// The count is clamped to the bytes there are, so asking for more than the reference holds gives
// all of it, and PcmDifference then reports the unequal sizes.
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size()))};
}

// A frame is one 16-bit sample for each channel, so the .raw file must hold frames * channels * 2
// bytes: 44100 * 2 * 2 = 176400 for stereo44k, 11025 * 1 * 2 = 22050 for mono22k.
struct Format {
    const char* media;  // NAME.ogg and NAME.raw of the build's media
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint32_t frames;
};

// One Ogg page: where it starts and ends, and its granule position.
struct OggPage {
    std::size_t offset, size;
    std::int64_t granule;
};

// Steps from page to page by computed size: 27 fixed bytes, the segment table whose length is byte
// 26, then a body as long as the table's entries add up to. Two segments of 255 and 10 bytes make
// a page of 27 + 2 + 265 = 294 bytes. The granule is copied out with memcpy because a page can
// start at any alignment.
std::vector<OggPage> Pages(const std::vector<std::uint8_t>& file) {
    std::vector<OggPage> pages;
    std::size_t at = 0;
    while (at + 27 <= file.size() && std::memcmp(&file[at], "OggS", 4) == 0) {
        std::int64_t granule;
        std::memcpy(&granule, &file[at + 6], 8);
        const std::size_t segments = file[at + 26];
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i) body += file[at + 27 + i];
        const std::size_t size = 27 + segments + body;
        pages.push_back({at, size, granule});
        at += size;
    }
    // The loop also stops where no "OggS" follows, so only ending exactly at the file's end proves
    // that the list covers the whole file.
    REQUIRE(at == file.size());
    return pages;
}

// Loads NAME.ogg copied to the chart folder under `stored`, named `named`.
struct Decoded {
    void* result;
    SoundBufferDesc desc;
    FakeSoundBuffer* buffer;
};

// The counter gives every load a folder name of its own, so a file stored for an earlier load
// cannot answer a later one. With `stored` and `named` different, the file asked for does not
// exist and the load has to find the other.
Decoded LoadCopy(SoundBench& bench, const std::vector<std::uint8_t>& file, const char* stored, const char* named) {
    static int loads = 0;
    const std::string folder = FreshFolder(("chart" + std::to_string(loads++)).c_str());
    WriteFileBytes(folder + "\\" + stored, file);
    Decoded d{nullptr, PatternDesc(), nullptr};
    d.result = bench.Load(Widen(folder + "\\" + named), d.desc);
    d.buffer = bench.directSound.BufferOf(d.result);
    return d;
}

// What the host does with its buffer in the end.
void HostReleases(FakeSoundBuffer* buffer) {
    REQUIRE(buffer != nullptr);
    CHECK(buffer->references == 1);
    buffer->references = 0;
}

}  // namespace

TEST_SUITE("sound_decode") {
    TEST_CASE("a keysound that exists only as .ogg reaches the buffer as the reference decoder decodes it") {
        const Format formats[] = {
            {"stereo44k", 2, 44100, 44100},
            {"mono22k", 1, 22050, 11025},
        };
        for (const Format& f : formats) {
            CAPTURE(f.media);
            // A bench for each format starts the counters and lists afresh, so the checks for
            // exactly one buffer and one write hold on the second turn too.
            SoundBench bench;
            const std::vector<std::uint8_t> reference =
                ReadFileBytes(SoundMedia((std::string(f.media) + ".raw").c_str()));
            REQUIRE(reference.size() == f.frames * f.channels * 2u);
            const Decoded d = LoadCopy(bench, ReadFileBytes(SoundMedia((std::string(f.media) + ".ogg").c_str())),
                                       "key.ogg", "key.wav");
            REQUIRE(d.buffer != nullptr);
            CHECK(bench.hostLoads.empty());

            // For mono22k this is 2, giving 22050 bytes of buffer and 44100 bytes a second; for
            // stereo44k it is 4, giving 176400 for both.
            const std::uint16_t blockAlign = f.channels * 2;
            CHECK(d.desc.size == 40);
            CHECK(d.desc.flags == 0x80A2);
            CHECK(d.desc.bufferBytes == f.frames * blockAlign);
            CHECK(d.desc.reserved == 0);
            CHECK(d.desc.formatTag == 1);
            CHECK(d.desc.channels == f.channels);
            CHECK(d.desc.samplesPerSec == f.rate);
            CHECK(d.desc.avgBytesPerSec == f.rate * blockAlign);
            CHECK(d.desc.blockAlign == blockAlign);
            CHECK(d.desc.bitsPerSample == 16);
            const std::uint8_t hostBytes[4] = {0x5A, 0x5A, 0x5A, 0x5A};
            CHECK(std::memcmp(d.desc.extraFormat, hostBytes, 4) == 0);
            CHECK(d.desc.last == 0);
            // The record was complete when the buffer was made from it.
            CHECK(std::memcmp(&bench.directSound.descAtCreate, &d.desc, sizeof d.desc) == 0);
            CHECK(bench.directSound.creates == 1);
            CHECK(bench.directSound.outputWasNull);

            CHECK(d.buffer->size == d.desc.bufferBytes);
            CHECK(d.buffer->writes == 1);
            CHECK(d.buffer->writeStart == 0);
            CHECK(d.buffer->writeFlags == 2);
            CHECK(PcmDifference(d.buffer->written, reference) == "");
            HostReleases(d.buffer);
        }
    }

    TEST_CASE("an Ogg Vorbis stream stored under the chart's .wav name is decoded by the plug-in") {
        SoundBench bench;
        const Decoded d = LoadCopy(bench, ReadFileBytes(SoundMedia("mono22k.ogg")), "x.wav", "x.wav");
        REQUIRE(d.buffer != nullptr);
        CHECK(bench.hostLoads.empty());
        CHECK(PcmDifference(d.buffer->written, ReadFileBytes(SoundMedia("mono22k.raw"))) == "");
        // The file exists under the name asked for, so a single attribute query settles it and no
        // other extension is tried.
        CHECK(bench.queried.size() == 1);
        HostReleases(d.buffer);
    }

    TEST_CASE("a broken page in the middle ends the decode there; what decoded before it is written") {
        const std::vector<std::uint8_t> good = ReadFileBytes(SoundMedia("long.ogg"));
        const std::vector<std::uint8_t> reference = ReadFileBytes(SoundMedia("long.raw"));
        const std::vector<OggPage> pages = Pages(good);
        REQUIRE(pages.size() >= 8);
        // At least 8 pages put the broken one at index 4 or later, so the pages used as bounds
        // below, broken - 2 and broken - 1, lie well inside the list.
        const std::size_t broken = pages.size() / 2;
        std::vector<std::uint8_t> damaged = good;
        damaged[pages[broken].offset + pages[broken].size - 10] ^= 0x40;  // its checksum fails

        SoundBench bench;
        const Decoded d = LoadCopy(bench, damaged, "x.ogg", "x.wav");
        REQUIRE(d.buffer != nullptr);
        CHECK(bench.hostLoads.empty());
        // The buffer is as large as the whole stream; the write is shorter.
        CHECK(d.desc.bufferBytes == reference.size());
        const std::size_t frames = d.buffer->written.size() / 4;
        CAPTURE(frames);
        CHECK(d.buffer->written.size() % 4 == 0);
        // A page's granule counts the frames finished by its end. With 8 pages the broken one is
        // 4, so the decode must get past the granule of page 2 and may reach that of page 3, the
        // last one intact before the damage.
        CHECK(frames > static_cast<std::size_t>(pages[broken - 2].granule));
        CHECK(frames <= static_cast<std::size_t>(pages[broken - 1].granule));
        CHECK(PcmDifference(d.buffer->written, Slice(reference, d.buffer->written.size())) == "");
        HostReleases(d.buffer);
    }

    TEST_CASE("a stream cut short in its audio decodes up to the cut") {
        const std::vector<std::uint8_t> good = ReadFileBytes(SoundMedia("long.ogg"));
        const std::vector<std::uint8_t> reference = ReadFileBytes(SoundMedia("long.raw"));
        const std::vector<OggPage> pages = Pages(good);
        const std::size_t last = pages.size() * 2 / 3;  // the last whole page left
        // The 100 bytes more belong to the next page, so the file ends inside a page and not
        // neatly between two.
        const std::vector<std::uint8_t> cut = Slice(good, pages[last].offset + pages[last].size + 100);

        SoundBench bench;
        const Decoded d = LoadCopy(bench, cut, "x.ogg", "x.wav");
        REQUIRE(d.buffer != nullptr);
        // Here the end of the stream is gone, so its length comes from the last whole page, at 4
        // bytes a frame. The buffer is therefore filled completely, unlike after a broken page in
        // the middle, where the intact last page still gives the full length.
        CHECK(d.desc.bufferBytes == pages[last].granule * 4);
        CHECK(d.buffer->written.size() == d.desc.bufferBytes);
        CHECK(PcmDifference(d.buffer->written, Slice(reference, d.buffer->written.size())) == "");
        HostReleases(d.buffer);
    }

    TEST_CASE("ReadPcm ends on an error of the decoder other than a hole or a bad link") {
        // A decoder only tested, never fully opened, answers every ov_read
        // with OV_EINVAL: the read must end, with nothing written.
        std::FILE* file = std::fopen(SoundMedia("long.ogg").c_str(), "rb");
        REQUIRE(file != nullptr);
        OggVorbis_File decoder{};
        REQUIRE(ov_test(file, &decoder, nullptr, 0) == 0);
        int link = 0;
        std::vector<char> pcm(4096, 0x33);
        // Shows first that the decoder really is in the state the test needs. A ReadPcm that
        // retried on every negative answer would never return from the call below.
        REQUIRE(ov_read(&decoder, pcm.data(), 4096, 0, 2, 1, &link) == OV_EINVAL);
        CHECK(ReadPcm(decoder, pcm.data(), static_cast<int>(pcm.size())) == 0);
        CHECK(pcm == std::vector<char>(4096, 0x33));
        // Once ov_test has succeeded the decoder owns the file, so this closes it as well and an
        // fclose would be one too many.
        ov_clear(&decoder);
    }

    TEST_CASE("ReadPcm of a decoder that is not open, or with no room, reads nothing") {
        OggFile closed;
        char pcm[16] = {};
        CHECK(closed.ReadPcm(pcm, sizeof pcm) == 0);
        std::FILE* file = std::fopen(SoundMedia("mono22k.ogg").c_str(), "rb");
        REQUIRE(file != nullptr);
        OggFile ogg;
        REQUIRE(ogg.Open(file));
        CHECK(ogg.ReadPcm(pcm, 0) == 0);
        CHECK(ogg.ReadPcm(pcm, -4) == 0);
        // The same decoder still delivers, 8 mono samples in 16 bytes, so the zeros above came
        // from the missing room and not from a stream that cannot be read.
        CHECK(ogg.ReadPcm(pcm, sizeof pcm) == static_cast<int>(sizeof pcm));
    }
}
