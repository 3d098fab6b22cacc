// The demo: each file a sample chart names goes through the plug-in's hook as
// the host would load it, with BGAMovie and the log on, and one line says what
// the plug-in did with it.
#include <doctest/doctest.h>

#include <windows.h>
#include <dshow.h>
#include <objbase.h>

#include <cstdio>
#include <string>

#include "bench/bench.h"
#include "bench/host_directdraw.h"
#include "tests/log/log_reader.h"
#include "tests/media/bga_fixture.h"
#include "tests/media/picture_fixture.h"
#include "tests/media/sound_fakes.h"
#include "tests/movie/debug_texts.h"

namespace {

void Prepare() {
    // The host has initialised COM on its thread before any hook runs.
    CoInitialize(nullptr);
    // The host's DirectDraw objects, held for the whole run as the host holds
    // them: the placeholders and a movie slot's graph ask for them.
    new DDrawScope(DDrawUse::Movies);
    InstallLoaderStandIn();
}

}  // namespace

BENCH_SCENARIO(demo, .ini = "[Tervanix]\r\nBGAMovie=1\r\nLog=1\r\n", .prepare = &Prepare);

namespace {

std::string FileName(const std::string& path) { return path.substr(path.rfind('\\') + 1); }

bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A #WAV file through the sound loader's call.
std::string LoadSound(const std::string& path) {
    SoundBench bench;
    SoundBufferDesc desc{};
    void* result = bench.Load(Widen(path), desc);
    const std::string found =
        !bench.queried.empty() && IsFile(bench.queried.back()) ? FileName(bench.queried.back()) : "";
    if (FakeSoundBuffer* buffer = bench.directSound.BufferOf(result)) {
        char text[160];
        std::snprintf(text, sizeof text, "found %s: Ogg Vorbis, %u channel(s), %lu Hz, %lu bytes of PCM in the buffer",
                      found.c_str(), desc.channels, static_cast<unsigned long>(desc.samplesPerSec),
                      static_cast<unsigned long>(buffer->written.size()));
        buffer->references = 0;  // the host's to release
        return text;
    }
    if (!bench.hostLoads.empty()) return "found " + found + ": not Ogg Vorbis, the host's own loader takes it";
    return "no file under .wav .mp3 .ogg .tta: the host gets no buffer";
}

// A #BMP slot through the host's per-slot load, as the host calls it with
// BGAMovie on: a picture of the slot, or its movie.
std::string LoadBga(int slot, const std::string& path) {
    Loader().calls.clear();
    const BgaCall call = CallSlotLoad(slot, Widen(path));
    if (!Loader().calls.empty()) {
        const std::wstring& found = Loader().calls[0].path;
        return "found " + FileName(std::string(found.begin(), found.end())) + ": the host's own BGA loader loads it";
    }
    if (call.result.ax() == 0xFFFF && call.surface != nullptr) {
        return "no file under .bmp .rle .jpg .png .gif: a black 16x16 placeholder surface";
    }
    return "";
}

bool OverlayMixerInstalled() {
    IBaseFilter* mixer = nullptr;
    if (FAILED(CoCreateInstance(CLSID_OverlayMixer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&mixer)))) {
        return false;
    }
    mixer->Release();
    return true;
}

// A #BMP slot that names a movie: the plug-in builds its DirectShow graph, or
// names the step it stopped at in the debugger's texts.
std::string LoadMovie(int slot, const std::string& path) {
    DebugTexts texts;
    const BgaCall call = CallSlotLoad(slot, Widen(path));
    if (call.result.ax() != 0 || !IsFile(path)) return "";
    std::string what = "found " + FileName(path) + ": a movie; ";
    if (texts.texts().empty()) return what + "its graph is built, it plays over the black placeholder";
    what += "its graph stopped at " + texts.texts().front();
    if (!OverlayMixerInstalled()) what += " (DirectShow's Overlay Mixer is missing here)";
    return what + ", the host gets the black placeholder";
}

// A picture file through the host's picture load call.
std::string LoadPicture(const std::string& path) {
    PictureBench bench;
    const PictureBench::Load load = bench.LoadFile(path);
    if (load.result != S_OK) return bench.calls.empty() ? "" : "not a PNG: the host's own picture method takes it";
    const PictureBitmap bitmap = BitmapOf(load.picture);
    load.picture->Release();
    if (!bitmap.ok || bitmap.width <= 0 || bitmap.height <= 0) return "";
    // Bottom-up: the picture's top row is the last in memory.
    auto pixel = [&](LONG x, LONG y) {
        const std::uint8_t* p = &bitmap.memory[((bitmap.height - 1 - y) * bitmap.width + x) * 4];
        char text[16];
        std::snprintf(text, sizeof text, "%02X%02X%02X", p[2], p[1], p[0]);
        return std::string(text);
    };
    char text[200];
    std::snprintf(text, sizeof text,
                  "PNG, %ldx%ld, 32-bit DIB in an OLE picture; RGB top-left %s, centre %s, bottom-right %s",
                  static_cast<long>(bitmap.width), static_cast<long>(bitmap.height), pixel(0, 0).c_str(),
                  pixel(bitmap.width / 2, bitmap.height / 2).c_str(),
                  pixel(bitmap.width - 1, bitmap.height - 1).c_str());
    return text;
}

struct DemoLine {
    const char* command;  // as the chart names the file
    const char* file;
    std::string (*load)(const std::string& path);
    int slot;  // a #BMP line's BMSID
    std::string (*loadSlot)(int slot, const std::string& path);
};

const DemoLine kChart[] = {
    {"#WAV01", "kick.wav", LoadSound, 0, nullptr},        {"#WAV02", "snare.wav", LoadSound, 0, nullptr},
    {"#WAV03", "hihat.wav", LoadSound, 0, nullptr},       {"#WAV04", "bgm.wav", LoadSound, 0, nullptr},
    {"#WAV05", "crash.wav", LoadSound, 0, nullptr},       {"#BMP01", "bga01.bmp", nullptr, 1, LoadBga},
    {"#BMP02", "bga02.bmp", nullptr, 2, LoadBga},         {"#BMP03", "bga03.mpg", nullptr, 3, LoadMovie},
    {"#STAGEFILE", "bga01.png", LoadPicture, 0, nullptr},
};

}  // namespace

TEST_SUITE("demo") {
    TEST_CASE("the sample chart, file by file") {
        const std::string folder = WinePath(TERVANIX_DEMO_CHART);
        std::printf("chart folder %s\n", folder.c_str());
        for (const DemoLine& line : kChart) {
            const std::string path = folder + "\\" + line.file;
            const std::string what = line.load != nullptr ? line.load(path) : line.loadSlot(line.slot, path);
            std::printf("  %-10s %-12s %s\n", line.command, line.file, what.c_str());
            CHECK(!what.empty());
        }
        std::fflush(stdout);
        // The log has one line for each file of the chart.
        const std::vector<std::string> texts = LogTexts();
        for (const DemoLine& line : kChart) {
            CAPTURE(line.file);
            const std::string named = "\\" + std::string(line.file) + ":";
            int lines = 0;
            for (const std::string& text : texts) lines += text.find(named) != std::string::npos ? 1 : 0;
            CHECK(lines == 1);
        }
    }
}
