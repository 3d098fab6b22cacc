// The demo: each file a sample chart names goes through the plug-in's hook as
// the host would load it, and one line says what the plug-in did with it.
#include <doctest/doctest.h>

#include <windows.h>

#include <cstdio>
#include <string>

#include "bench/bench.h"
#include "tests/media/bga_fixture.h"
#include "tests/media/picture_fixture.h"
#include "tests/media/sound_fakes.h"

BENCH_SCENARIO(demo);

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
    const std::string found = !bench.queried.empty() && IsFile(bench.queried.back()) ? FileName(bench.queried.back()) : "";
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

// A #BMP file through the host's BGA loader, as the host calls it.
std::string LoadBga(const std::string& path) {
    InstallLoaderStandIn();
    Loader().calls.clear();
    DDrawScope ddraw;
    void* text = MakeHostString(Widen(path).c_str());
    void* variable = text;
    void* surface = nullptr;
    std::array<std::uint8_t, 232> desc{};
    const BoundaryResult r = CallHost(
        {.target = HostProfile::hostBgaLoader, .args = {Address(&variable), Address(&surface), Address(desc.data())}});
    FreeHostString(text);
    if (!Loader().calls.empty()) {
        const std::wstring& found = Loader().calls[0].path;
        return "found " + FileName(std::string(found.begin(), found.end())) + ": the host's own BGA loader loads it";
    }
    if (r.ax() == 0xFFFF && surface == &ddraw.ddraw().made && ddraw.ddraw().made.fills == 1) {
        return "no file under .bmp .rle .jpg .png .gif: a black 16x16 placeholder surface";
    }
    return "";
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
    std::snprintf(text, sizeof text, "PNG, %ldx%ld, 32-bit DIB in an OLE picture; RGB top-left %s, centre %s, bottom-right %s",
                  static_cast<long>(bitmap.width), static_cast<long>(bitmap.height), pixel(0, 0).c_str(),
                  pixel(bitmap.width / 2, bitmap.height / 2).c_str(),
                  pixel(bitmap.width - 1, bitmap.height - 1).c_str());
    return text;
}

struct DemoLine {
    const char* command;  // as the chart names the file
    const char* file;
    std::string (*load)(const std::string& path);
};

const DemoLine kChart[] = {
    {"#WAV01", "kick.wav", LoadSound},
    {"#WAV02", "snare.wav", LoadSound},
    {"#WAV03", "hihat.wav", LoadSound},
    {"#WAV04", "bgm.wav", LoadSound},
    {"#WAV05", "crash.wav", LoadSound},
    {"#BMP01", "bga01.bmp", LoadBga},
    {"#BMP02", "bga02.bmp", LoadBga},
    {"#STAGEFILE", "bga01.png", LoadPicture},
};

}  // namespace

TEST_SUITE("demo") {
    TEST_CASE("the sample chart, file by file") {
        const std::string folder = WinePath(TERVANIX_DEMO_CHART);
        std::printf("chart folder %s\n", folder.c_str());
        for (const DemoLine& line : kChart) {
            const std::string what = line.load(folder + "\\" + line.file);
            std::printf("  %-10s %-12s %s\n", line.command, line.file, what.c_str());
            CHECK(!what.empty());
        }
        std::fflush(stdout);
    }
}
