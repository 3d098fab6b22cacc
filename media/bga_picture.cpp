#include "media/bga_picture.h"

#include <windows.h>

#include <exception>

#include "host/host_string.h"
#include "media/alternative_file.h"
#include "media/bga_trampoline.h"

namespace {

// The host's own loader body on the found file; the host string made for it
// lives only as long as that call.
std::int16_t LoadFound(const std::string& found, void** surface, void* desc) {
    HostString foundText = HostString::FromAnsi(found.c_str());
    return BgaLoadTrampoline(foundText.Variable(), surface, desc);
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

std::int16_t LoadBgaPicture(std::string& path, void** surface, void* desc) {
    if (!ResolveAlternativeFile(path, PictureExtensions)) return CreatePlaceholderSurface(desc, surface);
    return LoadFound(path, surface, desc);
}

extern "C" std::int16_t __stdcall BgaLoadDetour(void** path, void** surface, void* desc) {
    std::string file;
    if (!BgaFileName(*path, file)) return CreatePlaceholderSurface(desc, surface);
    return LoadBgaPicture(file, surface, desc);
}

extern "C" std::int32_t __stdcall BgaLoadHook(void* path, void* desc, void** surface) {
    std::string file;
    if (!BgaFileName(path, file) || !ResolveAlternativeFile(file, PictureExtensions)) return E_FAIL;
    // The site pushed desc before surface; the loader takes them the other way round.
    return LoadFound(file, surface, desc) != 0 ? S_OK : E_FAIL;
}
