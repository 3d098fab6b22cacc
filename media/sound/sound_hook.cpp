#include "media/sound/sound_hook.h"

#include <cstdio>
#include <string>

#include "host/host_call.h"
#include "host/host_string.h"
#include "host/plugin_log.h"
#include "host/stubs.h"
#include "media/lookup/alternative_file.h"
#include "media/ahead/decode_ahead.h"
#include "media/sound/decode_arena.h"
#include "media/sound/sound_ahead.h"

namespace HP = HostProfile;

namespace {

constexpr std::int32_t kLockEntireBuffer = 2;  // DSBLOCK_ENTIREBUFFER

// A buffer made through the host's DirectSound object, released unless handed
// to the host.
class HostSoundBuffer final : public SoundBufferTarget {
public:
    explicit HostSoundBuffer(void* directSound) : directSound_(directSound) {}
    ~HostSoundBuffer() {
        if (buffer_ != nullptr) CallSlot(buffer_, HP::Slot::soundBufferRelease);
    }
    HostSoundBuffer(const HostSoundBuffer&) = delete;
    HostSoundBuffer& operator=(const HostSoundBuffer&) = delete;

    std::int32_t Create(SoundBufferDesc& desc) override {
        // The library may hand out a buffer even with a failure: it is ours to release.
        return CallSlot(directSound_, HP::Slot::soundCreateBuffer, &desc, &buffer_);
    }
    std::int32_t Write(const char* pcm, std::uint32_t bytes) override {
        written_ = bytes;
        return CallSlot(buffer_, HP::Slot::soundBufferWrite, std::int32_t{0}, bytes, pcm, kLockEntireBuffer);
    }
    std::uint32_t Written() const { return written_; }
    void* Detach() {
        void* buffer = buffer_;
        buffer_ = nullptr;
        return buffer;
    }

private:
    void* directSound_;
    void* buffer_ = nullptr;
    std::uint32_t written_ = 0;
};

// How far one load got, for the log.
enum class SoundStep : std::uint8_t {
    converting,  // the host's name to an ANSI path
    notFound,    // no file under any sound extension
    noDirectSound,
    decoded,  // the decode ran: see its report
};

// The decode's end as the log line needs it.
struct DecodeEnd {
    char text[80];
    bool cutShort;
    bool refused;  // the buffer's Create or Write failed
    bool created;  // the buffer was refused at Create
};

DecodeEnd EndOf(const SoundReport& report) {
    const SoundStop stop = report.end.stop;
    DecodeEnd end{{},
                  stop == SoundStop::cutShort,
                  stop == SoundStop::bufferRefused || stop == SoundStop::writeRefused,
                  stop == SoundStop::bufferRefused};
    report.end.Describe(end.text, sizeof end.text);
    return end;
}

// Why the host's loader got the file.
void FallbackReason(SoundStep step, HRESULT result, const SoundReport& report, const SoundBufferDesc& desc, char* why,
                    std::size_t size) {
    const auto code = static_cast<unsigned long>(result);
    const DecodeEnd end = EndOf(report);
    if (step == SoundStep::converting) {
        std::snprintf(why, size, "failed inside the plug-in");
    } else if (step == SoundStep::noDirectSound) {
        std::snprintf(why, size, "no DirectSound object");
    } else if (end.created && desc.bufferBytes == 0) {
        std::snprintf(why, size, "no audio in the stream, buffer refused 0x%08lx", code);
    } else if (end.refused) {
        std::snprintf(why, size, "%s 0x%08lx", end.text, code);
    } else {
        std::snprintf(why, size, "%s", end.text);
    }
}

// One line: the name asked, the file found, and what answered.
void LogSoundLoad(void* hostName, SoundStep step, const std::string& path, HRESULT result, const SoundReport& report,
                  const SoundBufferDesc& desc, void* answer, bool ahead) noexcept {
    const PluginLog::Name asked(static_cast<const wchar_t*>(hostName));
    if (step == SoundStep::notFound) {
        PluginLog::Line("sound %s: no file under %s; no sound", asked.Text(),
                        PluginLog::ListText(SoundExtensions).Text());
        return;
    }
    const PluginLog::Name found(path.c_str());
    if (step == SoundStep::decoded && SUCCEEDED(result)) {
        char size[64];
        if (EndOf(report).cutShort) {
            std::snprintf(size, sizeof size, "%lu of %lu bytes (cut short)", static_cast<unsigned long>(report.written),
                          static_cast<unsigned long>(desc.bufferBytes));
        } else {
            std::snprintf(size, sizeof size, "%lu bytes", static_cast<unsigned long>(report.written));
        }
        const PcmFormat& decoded = report.end.format;
        const char* name = report.end.decoder != nullptr ? report.end.decoder->name : "sound";
        char variant[40] = "";
        if (decoded.variant != nullptr) std::snprintf(variant, sizeof variant, " (%s)", decoded.variant);
        char bits[24] = "";
        if (decoded.bits != 0) std::snprintf(bits, sizeof bits, ", %u bits", decoded.bits);
        char format[128];
        std::snprintf(format, sizeof format, "%s%s, %u ch, %lu Hz%s", name, variant, desc.channels,
                      static_cast<unsigned long>(desc.samplesPerSec), bits);
        PluginLog::Line("sound %s: found %s; plug-in decoded %s, %s%s", asked.Text(), found.File(), format, size,
                        ahead ? "; decoded ahead" : "");
        return;
    }
    char why[96];
    FallbackReason(step, result, report, desc, why, sizeof why);
    const char* made = answer != nullptr ? "buffer made" : "no buffer";
    if (path.empty()) {
        PluginLog::Line("sound %s: host's loader (%s): %s", asked.Text(), why, made);
    } else {
        PluginLog::Line("sound %s: found %s; host's loader (%s): %s", asked.Text(), found.File(), why, made);
    }
}

}  // namespace

HRESULT LoadSoundBuffer(SoundBufferDesc* desc, void* directSound, const char* path, void** bufferOut,
                        SoundReport* report, const DecodedPcm* decodedAhead) {
    SoundReport ignored;
    SoundReport& out = report != nullptr ? *report : ignored;
    // Everything the libraries allocate for this decode, freed with it.
    DecodeArena arena;
    if (!arena.Ready()) {
        out.end.stop = SoundStop::noDecoderMemory;
        return E_OUTOFMEMORY;
    }
    HostSoundBuffer buffer(directSound);
    const HRESULT result = decodedAhead != nullptr ? WriteDecodedPcm(*decodedAhead, path, *desc, buffer, out.end)
                                                   : DecodeSound(path, *desc, buffer, out.end);
    out.written = buffer.Written();
    if (FAILED(result)) return result;
    *bufferOut = buffer.Detach();
    return S_OK;
}

void* __stdcall SoundLoadHook(void** fileName, SoundBufferDesc* desc) {
    SoundStep step = SoundStep::converting;
    // The lookup's answer; its path stays empty for the log until there is one.
    FoundFile found;
    HRESULT result = E_FAIL;
    SoundReport report;
    void* buffer = nullptr;
    bool ahead = false;
    try {
        found.path = AnsiCopy(*fileName);
        if (!ResolveAlternativeFile(found, SoundExtensions)) {
            step = SoundStep::notFound;
        } else if (void* directSound = HostObject(HP::hostDirectSound)) {
            step = SoundStep::decoded;
            DecodeAhead::Request request(found, SoundsAhead());
            const auto* decoded = static_cast<const PcmAhead*>(request.Result());
            ahead = decoded != nullptr;
            result = LoadSoundBuffer(desc, directSound, found.path.c_str(), &buffer, &report,
                                     decoded != nullptr ? &decoded->pcm : nullptr);
            request.Finish(report.end.Opened());
        } else {
            // Without the host's DirectSound object only the host's loader can answer.
            step = SoundStep::noDirectSound;
        }
    } catch (...) {
        // Nothing may unwind into the host; its own loader answers instead,
        // and the log names no file.
        found.path.clear();
    }
    void* answer = buffer;
    if (step != SoundStep::notFound && FAILED(result)) {
        // The name the host passed, and the description as the decode left it.
        answer = HostRoutine<void*(__stdcall*)(void**, SoundBufferDesc*)>(HP::hostLoadSoundFile)(fileName, desc);
    }
    if (PluginLog::On()) LogSoundLoad(*fileName, step, found.path, result, report, *desc, answer, ahead);
    return answer;
}

// The host's sound object comes back in ESI; the host goes on at
// hostSoundCaveReturn with its object marked loaded.
HOST_FLAG_CAVE(SoundLoadedCave, HP::hostSoundLoadedFlagOffset, HP::hostSoundCaveReturn)
