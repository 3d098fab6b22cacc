// One BGA folder loaded with picture decode-ahead on and with it off (the
// ini's PicturePrefetch), over mixed files under the players' code page
// (932): every answer the host gets is the same to the byte. The "off"
// scenario keeps its answers beside it for the "on" one, which CTest runs
// after it.
#include <doctest/doctest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "tests/log/log_reader.h"
#include "tests/media/decode_ahead_fixture.h"
#include "tests/media/picture_fixture.h"
#include "tests/media/sound_fakes.h"

BENCH_SCENARIO(picture_ahead_on, .ini = "[Tervanix]\r\nLog=1\r\n");
BENCH_SCENARIO(picture_ahead_off, .ini = "[Tervanix]\r\nPicturePrefetch=0\r\nLog=1\r\n");

namespace {

// ソ and 表 end in the byte 0x5C, a backslash, in code page 932.
const std::wstring kJapanese = L"\u30bd\u30fc\u30c9\u8868\u7d19";

std::vector<std::uint8_t> Media(const char* name) { return ReadFileBytes(PictureMedia(name)); }

// PNGs of every colour type and transform, a cut one, a PNG named .bmp, a
// BMP and a JPEG, a base under both .bmp (a BMP, found first) and .png, a
// Japanese name.
std::vector<ChartFile> MixedFiles() {
    return {
        {L"a_rgba.png", Media("rgba8.png")},
        {L"b_palette.png", Media("palette-trns.png")},
        {L"c_rgba16.png", Media("rgba16-bkgd.png")},
        {L"d_interlaced.png", Media("twin-interlaced-basn2c08.png")},
        {L"e_gamma.png", Media("alpha-rgba-gama1.png")},
        {L"f_profiled.png", Media("alpha-rgba-iccp-srgb-gama1.png")},
        {L"g_cut.png", Media("cut-in-image.png")},
        {L"h_named.bmp", Media("png-named.bmp")},
        {L"i_real.bmp", Media("bmp-named.png")},
        {L"j_photo.jpg", Media("jpeg-named.png")},
        {L"k_both.bmp", Media("bmp-named.png")},
        {L"k_both.png", Media("rgba8.png")},
        {L"l_gray16.png", Media("gray16-abcd.png")},
        {L"N_NOISE.PNG", Media("noise.png")},
        {kJapanese + L".png", Media("palette-trns-bkgd.png")},
    };
}

struct Asked {
    std::wstring name;  // as the host asks for it (the BGA lookup's answer)
    bool ahead;         // its rows come decoded ahead
};

// In another order than the listing's, with a name asked twice and one
// that is missing. The first starts decode-ahead.
std::vector<Asked> Requests() {
    return {
        {L"a_rgba.png", false},                               // decoded by the host: it starts the rest
        {L"e_gamma.png", true},      {L"a_rgba.png", false},  // had already: decoded again by the host
        {L"m_missing.png", false},   {L"b_palette.png", true},  {kJapanese + L".png", true}, {L"c_rgba16.png", true},
        {L"d_interlaced.png", true}, {L"f_profiled.png", true}, {L"g_cut.png", false},  // the host's own decode answers for a cut
        {L"h_named.bmp", true},      {L"i_real.bmp", false},    {L"j_photo.jpg", false},     {L"k_both.bmp", false},
        {L"l_gray16.png", true},     {L"n_noise.png", true},
    };
}

std::vector<PictureAnswer> LoadFolder(bool ahead) {
    REQUIRE(GetACP() == 932);
    std::vector<PictureAnswer> answers;
    const WorkerWatch watch;
    const LogWatch log;
    const int threads = ThreadCount();
    {
        PictureBench bench;
        const std::wstring folder = MakeChartFolder("pictures", MixedFiles());
        const std::vector<Asked> requests = Requests();
        answers.push_back(LoadPicture(bench, folder + L"\\" + requests[0].name));
        // Every file a lookup of the folder's base names finds first, but the one asked.
        std::vector<std::string> batch;
        for (const ChartFile& f : MixedFiles()) {
            if (f.name != L"a_rgba.png" && f.name != L"k_both.png") batch.push_back(Ansi(f.name));
        }
        if (ahead) {
            CHECK(WaitFor(
                [&] {
                    for (const std::string& name : batch) {
                        if (watch.ClosedByWorkers(name) == 0) return false;
                    }
                    return true;
                },
                5000));
        }
        for (std::size_t i = 1; i < requests.size(); ++i) {
            answers.push_back(LoadPicture(bench, folder + L"\\" + requests[i].name));
        }
        for (const std::string& name : batch) {
            CAPTURE(name);
            CHECK(watch.OpenedByWorkers(name) == (ahead ? 1 : 0));
        }
        for (const Asked& r : requests) {
            if (r.name == L"a_rgba.png" || r.name == L"m_missing.png") continue;
            CAPTURE(Ansi(r.name));
            // Decoded ahead: the host does not open it again.
            CHECK(watch.OpenedByHost(Ansi(r.name)) == (ahead && r.ahead ? 0 : 1));
        }
        CHECK(watch.OpenedByHost("a_rgba.png") == 2);
        // Only the file the lookup finds first for a base name is decoded ahead.
        CHECK(watch.OpenedByWorkers("k_both.png") == 0);
        CHECK(watch.OpenedByHost("k_both.png") == 0);
    }
    int decodedAhead = 0;
    for (const std::string& line : log.NewTexts()) {
        if (line.find("picture ") != std::string::npos && line.find("; decoded ahead") != std::string::npos) {
            ++decodedAhead;
        }
    }
    int expected = 0;
    for (const Asked& r : Requests()) expected += r.ahead ? 1 : 0;
    CHECK(decodedAhead == (ahead ? expected : 0));
    // Every picture of the folder was asked for but the one never taken
    // (k_both.png): the batch expires with the folder's listing, whose use
    // ended with the last request. The workers end with it at the latest.
    CHECK(WorkersEnded(threads));
    if (!ahead) CHECK(watch.OpensByWorkers() == 0);
    return answers;
}

// Per answer: the result, the host's calls, the bitmap's header fields and memory.
std::vector<std::uint8_t> Serialize(const std::vector<PictureAnswer>& answers) {
    std::vector<std::uint8_t> out;
    for (const PictureAnswer& a : answers) {
        const std::int32_t fields[] = {static_cast<std::int32_t>(a.result),
                                       static_cast<std::int32_t>(a.hostCalls),
                                       a.bitmap.ok ? 1 : 0,
                                       a.bitmap.width,
                                       a.bitmap.height,
                                       a.bitmap.bitCount};
        PutBlock(out, fields, sizeof fields);
        PutBlock(out, a.bitmap.memory.data(), static_cast<std::uint32_t>(a.bitmap.memory.size()));
    }
    return out;
}

std::vector<PictureAnswer> Deserialize(const std::vector<std::uint8_t>& in) {
    std::vector<PictureAnswer> answers;
    for (std::size_t at = 0; at < in.size();) {
        std::int32_t fields[6];
        const std::vector<std::uint8_t> head = TakeBlock(in, at);
        REQUIRE(head.size() == sizeof fields);
        std::memcpy(fields, head.data(), sizeof fields);
        PictureAnswer a;
        a.result = static_cast<HRESULT>(fields[0]);
        a.hostCalls = static_cast<std::size_t>(fields[1]);
        a.bitmap.ok = fields[2] != 0;
        a.bitmap.width = fields[3];
        a.bitmap.height = fields[4];
        a.bitmap.bitCount = static_cast<WORD>(fields[5]);
        a.bitmap.memory = TakeBlock(in, at);
        answers.push_back(std::move(a));
    }
    return answers;
}

const char* const kAnswersFile = "\\picture-answers.bin";

}  // namespace

TEST_SUITE("picture_ahead_off") {
    TEST_CASE("without picture decode-ahead no worker runs; the answers are kept for the run with it") {
        const std::vector<PictureAnswer> answers = LoadFolder(false);
        REQUIRE(answers.size() == Requests().size());
        // The folder holds every way a picture ends: decoded, cut short, the host's method.
        CHECK(answers[0].result == S_OK);
        CHECK(answers[3].result == kHostPictureResult);
        CHECK(answers[9].result == S_OK);
        CHECK(answers[11].result == kHostPictureResult);
        WriteFileBytes(BenchFolder() + kAnswersFile, Serialize(answers));
    }
}

TEST_SUITE("picture_ahead_on") {
    TEST_CASE("with picture decode-ahead every answer is the one without it, to the byte") {
        const std::vector<PictureAnswer> answers = LoadFolder(true);
        const std::vector<PictureAnswer> without =
            Deserialize(ReadFileBytes(BenchFolder() + "\\..\\picture_ahead_off" + kAnswersFile));
        REQUIRE(answers.size() == without.size());
        const std::vector<Asked> requests = Requests();
        for (std::size_t i = 0; i < answers.size(); ++i) {
            CAPTURE(Utf8(requests[i].name));
            CHECK(answers[i].result == without[i].result);
            CHECK(answers[i].hostCalls == without[i].hostCalls);
            CHECK(answers[i].bitmap == without[i].bitmap);
        }
    }
}
