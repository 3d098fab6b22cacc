/*
 * Answers the host's picture loads by looking for an existing picture file under the picture
 * extensions and passing it to the host's own loader. BgaLoadDetour and BgaLoadHook both convert
 * the host's name to an ANSI path, which the lookup then replaces with the file it found. They
 * differ when nothing is found: the detour makes a placeholder surface, the hook returns a
 * failure. Logging comes last and does not change the result.
 */
#include "media/picture/bga_picture.h"

#include <windows.h>

#include <cstdio>
#include <exception>

#include "host/host_string.h"
#include "host/plugin_log.h"
#include "media/lookup/alternative_file.h"
#include "media/picture/bga_trampoline.h"

namespace {

// The host's own loader body on the found file; the host string made for it
// lives only as long as that call.
std::int16_t LoadFound(const std::string& found, void** surface, void* desc) {
    HostString foundText = HostString::FromAnsi(found.c_str());
    // Goes through the trampoline because the loader's entry is detoured: calling that entry would
    // come back into BgaLoadDetour.
    return BgaLoadTrampoline(foundText.Variable(), surface, desc);
}

// The four picture sites have no placeholder: the host gets the failure.
void LogPictureSite(void* hostText, const std::string& path, bool found, bool loaded) noexcept {
    const PluginLog::Name asked(static_cast<const wchar_t*>(hostText));
    if (found) {
        PluginLog::Line("surface %s: found %s; host's loader: %s", asked.Text(), PluginLog::Name(path.c_str()).File(),
                        loaded ? "loaded" : "failed");
    } else {
        PluginLog::Line("surface %s: no file under %s; failure to the host", asked.Text(),
                        PluginLog::ListText(PictureExtensions).Text());
    }
}

}  // namespace

bool BgaFileName(void* hostText, std::string& path) noexcept {
    try {
        path = AnsiCopy(hostText);
        return true;
    } catch (const std::exception&) {
        // Nothing of it may leave into host code.
        return false;
    }
}

BgaPictureLoad LoadBgaPicture(std::string& path, void** surface, void* desc) {
    if (!ResolveAlternativeFile(path, PictureExtensions)) return {false, CreatePlaceholderSurface(desc, surface)};
    return {true, LoadFound(path, surface, desc)};
}

void LogBgaLoad(void* hostText, const char* slot, const std::string& path, const BgaPictureLoad& load) noexcept {
    const PluginLog::Name asked(static_cast<const wchar_t*>(hostText));
    char kind[32] = "bga";
    // Fits kind: nine characters of text, at most 15 from a SlotName and the terminator make 25 of
    // 32.
    if (slot != nullptr) std::snprintf(kind, sizeof kind, "bga slot %s", slot);
    if (load.found) {
        PluginLog::Line("%s %s: found %s; host's loader: %s", kind, asked.Text(), PluginLog::Name(path.c_str()).File(),
                        load.result != 0 ? "loaded" : "failed");
    } else {
        PluginLog::Line("%s %s: no file under %s; %s", kind, asked.Text(),
                        PluginLog::ListText(PictureExtensions).Text(),
                        load.result != 0 ? "black placeholder" : "the black placeholder could not be made");
    }
}

// Zero-filled text ends the two digits: 37 gives "11", and 1295, the largest that fits, gives
// "ZZ".
SlotName::SlotName(std::int32_t BMSID) noexcept : text{} {
    constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (BMSID >= 0 && BMSID < 36 * 36) {
        text[0] = kDigits[BMSID / 36];
        text[1] = kDigits[BMSID % 36];
    } else {
        // Outside 0 to 1295 the number is written in decimal, as "#1296" or "#-1"; the longest,
        // "#-2147483648", takes 13 of the 16 bytes.
        std::snprintf(text, sizeof text, "#%ld", static_cast<long>(BMSID));
    }
}

extern "C" std::int16_t __stdcall BgaLoadDetour(void** path, void** surface, void* desc) {
    std::string file;
    BgaPictureLoad load{false, 0};
    if (BgaFileName(*path, file)) {
        load = LoadBgaPicture(file, surface, desc);
    } else {
        // A name that cannot be converted is treated like a missing file, and found stays false.
        load.result = CreatePlaceholderSurface(desc, surface);
    }
    if (PluginLog::On()) LogBgaLoad(*path, nullptr, file, load);
    return load.result;
}

extern "C" std::int32_t __stdcall BgaLoadHook(void* path, void* desc, void** surface) {
    std::string file;
    const bool found = BgaFileName(path, file) && ResolveAlternativeFile(file, PictureExtensions);
    // The site pushed desc before surface; the loader takes them the other way round.
    const bool loaded = found && LoadFound(file, surface, desc) != 0;
    if (PluginLog::On()) LogPictureSite(path, file, found, loaded);
    return loaded ? S_OK : E_FAIL;
}
