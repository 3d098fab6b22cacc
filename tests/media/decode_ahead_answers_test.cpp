// One chart loaded with decode-ahead on and with it off (the ini's
// SoundPrefetch), over a folder of mixed files under the players' code page
// (932): every answer the host gets is the same to the byte. The "off"
// scenario keeps its answers beside it for the "on" one, which CTest runs
// after it. The workers run on stacks of the size they ask for, as under
// Windows, which is smaller than the host thread's.
#include <doctest/doctest.h>

#include <windows.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "tests/log/log_reader.h"
#include "tests/media/decode_ahead_fixture.h"
#include "tests/media/sound_fakes.h"

BENCH_SCENARIO(decode_ahead_on, .ini = "[Tervanix]\r\nLog=1\r\n");
BENCH_SCENARIO(decode_ahead_off, .ini = "[Tervanix]\r\nSoundPrefetch=0\r\nLog=1\r\n");

namespace {

// ソ and 表 end in the byte 0x5C, a backslash, in code page 932.
const std::wstring kJapanese = L"\u30bd\u30fc\u30c9\u8868\u9762";

std::vector<std::uint8_t> Media(const char* name) { return ReadFileBytes(SoundMedia(name)); }
std::vector<std::uint8_t> Flac(const char* name) { return Media((std::string("flac\\") + name).c_str()); }
std::vector<std::uint8_t> Wav(const char* name) { return Media((std::string("wav\\") + name + ".wav").c_str()); }

std::vector<std::uint8_t> FirstHalf(std::vector<std::uint8_t> bytes) {
    bytes.resize(bytes.size() / 2);
    return bytes;
}

std::vector<std::uint8_t> Text(const char* text) { return {text, text + std::strlen(text)}; }

// Good streams of three formats, one cut short, files that are no Ogg
// Vorbis under .ogg, a stream without audio, other formats, a base under
// both .wav and .ogg (the .wav is found first), a Japanese name, a stream
// whose setup holds a codebook of 65,536 codewords; FLAC of 16 and 24 bits,
// in Ogg under .ogg, under .wav, cut in a frame, with a damaged header,
// without a length in its headers (which only the host's thread decodes),
// and a base under both .ogg and .flac.
std::vector<ChartFile> MixedFiles() {
    return {
        {L"a_stereo.ogg", Media("stereo44k.ogg")},
        {L"b_mono.ogg", Media("mono22k.ogg")},
        {L"c_long.ogg", Media("long.ogg")},
        {L"d_cut.ogg", FirstHalf(Media("long.ogg"))},
        {L"e_wave.ogg", Media("mono22k.wav")},
        {L"f_text.ogg", Text("not a sound\r\n")},
        {L"g_empty.ogg", Media("empty.ogg")},
        {L"h_both.wav", Media("mono22k.wav")},
        {L"h_both.ogg", Media("stereo44k.ogg")},
        {L"i_mp3.mp3", Media("mono22k.mp3")},
        {L"J_UPPER.OGG", Media("mono22k.ogg")},
        {L"k_tta.ogg", Media("long.ogg")},
        {L"k_tta.tta", Text("never reached")},
        {kJapanese + L".ogg", Media("stereo44k.ogg")},
        {L"l_codebook.ogg", Media("codebook.ogg")},
        {L"n_flac.flac", Flac("flac-16bit-stereo-44k.flac")},
        {L"o_flac24.flac", Flac("flac-24bit-6ch-22k.flac")},
        {L"p_oggflac.ogg", Flac("flac-16bit-mono-16k-ogg.oga")},
        {L"q_flaccut.flac", Flac("cut-in-third-frame.flac")},
        {L"r_flacbad.flac", Flac("damaged-streaminfo.flac")},
        {L"s_piped.flac", Flac("flac-16bit-mono-16k-piped.flac")},
        {L"t_wavflac.wav", Flac("flac-8bit-mono-8k.flac")},
        {L"u_both.ogg", Media("mono22k.ogg")},
        {L"u_both.flac", Flac("flac-16bit-stereo-44k.flac")},
    };
}

struct Asked {
    std::wstring chartName;  // as the chart names it
    const wchar_t* file;     // the file a worker opens for it; null: none
    bool vorbis;             // a file (Ogg Vorbis, FLAC or the plug-in's WAV) a worker decodes whole or in part
};

// In another order than the listing's, with a name asked twice and one
// that is missing. The first starts decode-ahead.
std::vector<Asked> Requests() {
    return {
        {L"a_stereo.wav", nullptr, true},  // decoded by the host: it starts the rest
        {L"c_long.wav", L"c_long.ogg", true},
        {L"a_stereo.wav", nullptr, true},  // had already: decoded again by the host
        {L"m_missing.wav", nullptr, false},
        {L"b_mono.wav", L"b_mono.ogg", true},
        {kJapanese + L".wav", nullptr, true},  // counted by its ANSI name below
        {L"d_cut.wav", L"d_cut.ogg", true},
        {L"e_wave.wav", L"e_wave.ogg", false},
        {L"f_text.wav", L"f_text.ogg", false},
        {L"g_empty.wav", L"g_empty.ogg", false},
        {L"h_both.wav", L"h_both.wav", false},
        {L"i_mp3.wav", L"i_mp3.mp3", false},
        {L"j_upper.wav", L"J_UPPER.OGG", true},
        {L"k_tta.wav", L"k_tta.ogg", true},
        {L"l_codebook.wav", L"l_codebook.ogg", true},
        {L"n_flac.wav", L"n_flac.flac", true},
        {L"o_flac24.wav", L"o_flac24.flac", true},
        {L"p_oggflac.wav", L"p_oggflac.ogg", true},
        {L"q_flaccut.wav", L"q_flaccut.flac", true},
        {L"r_flacbad.wav", L"r_flacbad.flac", false},
        {L"s_piped.wav", L"s_piped.flac", false},
        {L"t_wavflac.wav", L"t_wavflac.wav", true},
        {L"u_both.wav", L"u_both.ogg", true},
    };
}

constexpr unsigned kRoundTowardZero = 0x6000;  // MXCSR's rounding control

// The scenarios run in folders of their own: the names the host's loader got
// are compared from there on.
void DropBenchFolder(std::vector<SoundAnswer>& answers) {
    const std::wstring bench = Widen(BenchFolder());
    for (SoundAnswer& a : answers) {
        if (a.hostLoaderName.rfind(bench, 0) == 0) a.hostLoaderName.erase(0, bench.size());
    }
}

// What one run of a chart watches: the workers' stacks and file opens, the
// log and the threads.
struct ChartRun {
    const ReservedStacks stacks;
    const WorkerWatch watch;
    const LogWatch log;
    const int threads = ThreadCount();

    // Once every keysound was asked for: so many lines said their PCM was
    // decoded ahead, the workers end, and the answers' names are taken from
    // the bench's folder on.
    void End(bool ahead, int decodedAhead, std::vector<SoundAnswer>& answers) const {
        int lines = 0;
        for (const std::string& line : log.NewTexts())
            lines += line.find("; decoded ahead") != std::string::npos ? 1 : 0;
        CHECK(lines == (ahead ? decodedAhead : 0));
        if (ahead) CHECK(stacks.Asked() != 0);
        CHECK(WorkersEnded(threads));
        if (!ahead) CHECK(watch.OpensByWorkers() == 0);
        DropBenchFolder(answers);
    }
};

// Whether the workers have closed every file found for `requests` (with
// `decodedOnly`, every one the plug-in decodes).
bool WorkersClosed(const WorkerWatch& watch, const std::vector<Asked>& requests, bool decodedOnly) {
    for (const Asked& r : requests) {
        if (r.file != nullptr && (r.vorbis || !decodedOnly) && watch.ClosedByWorkers(Ansi(r.file)) == 0) return false;
    }
    return true;
}

// A folder's requests in turn; with decode-ahead the host waits, after the
// first, until `decodedAhead` holds (a bound no run should meet).
void LoadInTurn(SoundBench& bench, const std::wstring& folder, const std::vector<Asked>& requests, bool ahead,
                const std::function<bool()>& decodedAhead, std::vector<SoundAnswer>& answers) {
    answers.push_back(LoadSound(bench, folder + L"\\" + requests[0].chartName));
    if (ahead) CHECK(WaitFor(decodedAhead, 5000));
    for (std::size_t i = 1; i < requests.size(); ++i) {
        answers.push_back(LoadSound(bench, folder + L"\\" + requests[i].chartName));
    }
}

// The answers, in the order asked: the mixed folder, then a folder whose
// later keysounds the host asks for under another rounding mode than the
// one it started decode-ahead under (the workers decode under the host's
// control words as they were), then a folder of FLAC keysounds alone.
std::vector<SoundAnswer> LoadCharts(bool ahead) {
    REQUIRE(GetACP() == 932);
    std::vector<SoundAnswer> answers;
    const ChartRun run;
    const WorkerWatch& watch = run.watch;
    {
        SoundBench bench;
        const std::wstring folder = MakeChartFolder("mixed", MixedFiles());
        const std::vector<Asked> requests = Requests();
        const std::string japanese = Ansi(kJapanese + L".ogg");
        // Every other keysound of the folder is decoded ahead before the host
        // asks for it.
        LoadInTurn(
            bench, folder, requests, ahead,
            [&] { return WorkersClosed(watch, requests, false) && watch.ClosedByWorkers(japanese) == 1; }, answers);
        for (const Asked& r : requests) {
            if (r.file == nullptr) continue;
            CAPTURE(Ansi(r.file));
            CHECK(watch.OpenedByWorkers(Ansi(r.file)) == (ahead ? 1 : 0));
            // Decoded ahead: the host does not open it again.
            CHECK(watch.OpenedByHost(Ansi(r.file)) == (ahead && r.vorbis ? 0 : 1));
        }
        CHECK(watch.OpenedByWorkers(japanese) == (ahead ? 1 : 0));
        CHECK(watch.OpenedByHost(japanese) == (ahead ? 0 : 1));
        CHECK(watch.OpenedByHost("a_stereo.ogg") == 2);
        // Only the file the lookup finds for a name is decoded ahead.
        CHECK(watch.OpenedByWorkers("h_both.ogg") == 0);
        CHECK(watch.OpenedByWorkers("k_tta.tta") == 0);
        CHECK(watch.OpenedByWorkers("u_both.flac") == 0);

        const std::wstring rounding =
            MakeChartFolder("rounding", {{L"r_a.ogg", Media("stereo44k.ogg")}, {L"r_b.ogg", Media("long.ogg")}});
        answers.push_back(LoadSound(bench, rounding + L"\\r_a.wav"));
        if (ahead) CHECK(WaitFor([&] { return watch.ClosedByWorkers("r_b.ogg") == 1; }, 5000));
        const unsigned mxcsr = _mm_getcsr();
        _mm_setcsr(mxcsr | kRoundTowardZero);
        answers.push_back(LoadSound(bench, rounding + L"\\r_b.wav"));
        _mm_setcsr(mxcsr);
        // Decoded ahead under the old rounding: the host decodes it again.
        CHECK(watch.OpenedByHost("r_b.ogg") == 1);

        // A folder of FLAC keysounds: its first one starts decode-ahead too.
        const std::wstring flac = MakeChartFolder("flac-first", {{L"f_a.flac", Flac("flac-16bit-stereo-44k.flac")},
                                                                 {L"f_b.flac", Flac("flac-24bit-stereo-48k.flac")}});
        answers.push_back(LoadSound(bench, flac + L"\\f_a.wav"));
        if (ahead) CHECK(WaitFor([&] { return watch.ClosedByWorkers("f_b.flac") == 1; }, 5000));
        answers.push_back(LoadSound(bench, flac + L"\\f_b.wav"));
        CHECK(watch.OpenedByHost("f_b.flac") == (ahead ? 0 : 1));
    }
    // Decoded ahead: b_mono, c_long, d_cut, J_UPPER, k_tta, l_codebook, the
    // Japanese name, n_flac, o_flac24, p_oggflac, q_flaccut, t_wavflac, u_both
    // and f_b. Every keysound of both folders was asked for: the workers end.
    run.End(ahead, 14, answers);
    return answers;
}

// A folder of WAV keysounds: the plug-in's formats (ADPCM, wide PCM, float,
// extensible, cut), one under .ogg and one under .flac, a base under both
// .wav and .ogg, and the WAVs the host's loader keeps (plain 8- and 16-bit,
// A-law, a fmt chunk that cannot be true). Its first, MS-ADPCM, starts
// decode-ahead.
std::vector<ChartFile> WavFiles() {
    return {
        {L"w_a_ms.wav", Wav("ms-sox-stereo-44k")},
        {L"w_b_ima.wav", Wav("ima-ffmpeg-stereo-48k-256")},
        {L"w_c_pcm24.wav", Wav("pcm24-sndfile-stereo-48k")},
        {L"w_d_float64.wav", Wav("float64-specials")},
        {L"w_e_six.wav", Wav("ext-24bit-6ch-48k")},
        {L"w_f_eight.wav", Wav("ext-8bit-6ch-22k")},
        {L"w_g_imacut.wav", Wav("cut-ima-stereo-in-block")},
        {L"w_h_mscut.wav", Wav("cut-ms-stereo-in-block")},
        {L"w_i_as.ogg", Wav("ms-sox-mono-11k")},
        {L"w_j_as.flac", Wav("float32-specials")},
        {L"w_k_both.wav", Wav("ima-sox-mono-11k")},
        {L"w_k_both.ogg", Media("mono22k.ogg")},
        {L"w_l_plain16.wav", Wav("plain-16bit-stereo-44k")},
        {L"w_m_plain8.wav", Wav("plain-8bit-mono-22k")},
        {L"w_n_alaw.wav", Wav("alaw-mono-22k")},
        {L"w_o_refused.wav", Wav("fmt-ms-samples-past-block")},
        {L"w_p_oddchunks.wav", Wav("chunks-odd-sizes")},
    };
}

// The WAV folder's requests: its first, then the others in another order
// than the listing's. Those the plug-in does not decode are the host's
// loader's, whether or not a worker looked at them.
std::vector<Asked> WavRequests() {
    return {
        {L"w_a_ms.wav", nullptr, true},
        {L"w_h_mscut.wav", L"w_h_mscut.wav", true},
        {L"w_l_plain16.wav", L"w_l_plain16.wav", false},
        {L"w_b_ima.wav", L"w_b_ima.wav", true},
        {L"w_d_float64.wav", L"w_d_float64.wav", true},
        {L"w_c_pcm24.wav", L"w_c_pcm24.wav", true},
        {L"w_m_plain8.wav", L"w_m_plain8.wav", false},
        {L"w_e_six.wav", L"w_e_six.wav", true},
        {L"w_f_eight.wav", L"w_f_eight.wav", true},
        {L"w_g_imacut.wav", L"w_g_imacut.wav", true},
        {L"w_i_as.wav", L"w_i_as.ogg", true},
        {L"w_j_as.wav", L"w_j_as.flac", true},
        {L"w_k_both.wav", L"w_k_both.wav", true},
        {L"w_n_alaw.wav", L"w_n_alaw.wav", false},
        {L"w_o_refused.wav", L"w_o_refused.wav", false},
        {L"w_p_oddchunks.wav", L"w_p_oddchunks.wav", true},
    };
}

std::vector<SoundAnswer> LoadWavChart(bool ahead) {
    std::vector<SoundAnswer> answers;
    const ChartRun run;
    const WorkerWatch& watch = run.watch;
    {
        SoundBench bench;
        const std::wstring folder = MakeChartFolder("wav", WavFiles());
        const std::vector<Asked> requests = WavRequests();
        // Every WAV the plug-in decodes is decoded ahead before the host asks
        // for it.
        LoadInTurn(
            bench, folder, requests, ahead, [&] { return WorkersClosed(watch, requests, true); }, answers);
        for (const Asked& r : requests) {
            if (r.file == nullptr || !r.vorbis) continue;
            CAPTURE(Ansi(r.file));
            CHECK(watch.OpenedByWorkers(Ansi(r.file)) == (ahead ? 1 : 0));
            CHECK(watch.OpenedByHost(Ansi(r.file)) == (ahead ? 0 : 1));
        }
        CHECK(watch.OpenedByHost("w_a_ms.wav") == 1);
        CHECK(watch.OpenedByWorkers("w_k_both.ogg") == 0);
    }
    // Every WAV the plug-in decodes but the first.
    run.End(ahead, 11, answers);
    return answers;
}

// The answers as bytes: per answer its kind, description, PCM and the name
// the host's loader got.
std::vector<std::uint8_t> Serialize(const std::vector<SoundAnswer>& answers) {
    std::vector<std::uint8_t> out;
    for (const SoundAnswer& a : answers) {
        PutBlock(out, &a.kind, sizeof a.kind);
        PutBlock(out, a.desc.data(), static_cast<std::uint32_t>(a.desc.size()));
        PutBlock(out, a.pcm.data(), static_cast<std::uint32_t>(a.pcm.size()));
        PutBlock(out, a.hostLoaderName.data(), static_cast<std::uint32_t>(a.hostLoaderName.size() * sizeof(wchar_t)));
    }
    return out;
}

std::vector<SoundAnswer> Deserialize(const std::vector<std::uint8_t>& in) {
    std::vector<SoundAnswer> answers;
    for (std::size_t at = 0; at < in.size();) {
        SoundAnswer a;
        const std::vector<std::uint8_t> kind = TakeBlock(in, at);
        REQUIRE(kind.size() == sizeof a.kind);
        std::memcpy(&a.kind, kind.data(), sizeof a.kind);
        a.desc = TakeBlock(in, at);
        a.pcm = TakeBlock(in, at);
        const std::vector<std::uint8_t> name = TakeBlock(in, at);
        a.hostLoaderName.assign(reinterpret_cast<const wchar_t*>(name.data()), name.size() / sizeof(wchar_t));
        answers.push_back(std::move(a));
    }
    return answers;
}

const char* const kAnswersFile = "\\chart-answers.bin";
const char* const kWavAnswersFile = "\\wav-answers.bin";

// Each answer against the one of the run without decode-ahead.
void CheckSameAnswers(const std::vector<SoundAnswer>& answers, const std::vector<SoundAnswer>& without,
                      const std::vector<std::wstring>& asked) {
    REQUIRE(answers.size() == without.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
        CAPTURE(Utf8(asked[i]));
        CHECK(answers[i].kind == without[i].kind);
        CHECK(answers[i].desc == without[i].desc);
        CHECK(answers[i].pcm == without[i].pcm);
        CHECK(answers[i].hostLoaderName == without[i].hostLoaderName);
    }
}

}  // namespace

TEST_SUITE("decode_ahead_off") {
    TEST_CASE("without decode-ahead no worker runs; the answers are kept for the run with it") {
        const std::vector<SoundAnswer> answers = LoadCharts(false);
        const std::size_t count = Requests().size();
        REQUIRE(answers.size() == count + 4);
        // The rounding mode changes the PCM: a worker's decode under the old
        // one would not pass for the host's.
        CHECK(answers[count + 1].kind == 1);
        CHECK(answers[count + 1].pcm != answers[1].pcm);
        WriteFileBytes(BenchFolder() + kAnswersFile, Serialize(answers));
    }

    TEST_CASE("without decode-ahead the WAV keysounds' answers are kept for the run with it") {
        const std::vector<SoundAnswer> answers = LoadWavChart(false);
        const std::vector<Asked> requests = WavRequests();
        REQUIRE(answers.size() == requests.size());
        // The plug-in's WAVs came as its buffers, the others from the host's loader.
        for (std::size_t i = 0; i < requests.size(); ++i) {
            CAPTURE(Utf8(requests[i].chartName));
            CHECK(answers[i].kind == (requests[i].vorbis ? 1 : 2));
        }
        WriteFileBytes(BenchFolder() + kWavAnswersFile, Serialize(answers));
    }
}

TEST_SUITE("decode_ahead_on") {
    TEST_CASE("with decode-ahead every answer is the one without it, to the byte") {
        const std::vector<SoundAnswer> answers = LoadCharts(true);
        const std::vector<SoundAnswer> without =
            Deserialize(ReadFileBytes(BenchFolder() + "\\..\\decode_ahead_off" + kAnswersFile));
        std::vector<std::wstring> asked;
        for (const Asked& r : Requests()) asked.push_back(r.chartName);
        asked.push_back(L"r_a.wav");
        asked.push_back(L"r_b.wav, under another rounding mode");
        asked.push_back(L"f_a.wav");
        asked.push_back(L"f_b.wav");
        CheckSameAnswers(answers, without, asked);
    }

    TEST_CASE("with decode-ahead every WAV keysound's answer is the one without it, to the byte") {
        const std::vector<SoundAnswer> answers = LoadWavChart(true);
        const std::vector<SoundAnswer> without =
            Deserialize(ReadFileBytes(BenchFolder() + "\\..\\decode_ahead_off" + kWavAnswersFile));
        std::vector<std::wstring> asked;
        for (const Asked& r : WavRequests()) asked.push_back(r.chartName);
        CheckSameAnswers(answers, without, asked);
    }
}
