#include "media/bga_picture.h"

#include <windows.h>

#include <exception>
#include <string>

#include "host/host_string.h"
#include "media/alternative_file.h"
#include "media/bga_trampoline.h"

namespace {

// The first existing picture under the host's name with a picture
// extension, or false. Nothing of it may leave into host code.
bool FindPicture(void* hostText, std::string& found) {
    try {
        found = AnsiCopy(hostText);
        return ResolveAlternativeFile(found, PictureExtensions);
    } catch (const std::exception&) {
        return false;
    }
}

// The host's own loader body on the found file; the host string made for it
// lives only as long as that call.
std::int16_t LoadFound(const std::string& found, void** surface, void* desc) {
    HostString foundText = HostString::FromAnsi(found.c_str());
    return BgaLoadTrampoline(foundText.Variable(), surface, desc);
}

}  // namespace

extern "C" std::int16_t __stdcall BgaLoadDetour(void** path, void** surface, void* desc) {
    std::string found;
    if (!FindPicture(*path, found)) return CreatePlaceholderSurface(desc, surface);
    return LoadFound(found, surface, desc);
}

extern "C" std::int32_t __stdcall BgaLoadHook(void* path, void* desc, void** surface) {
    std::string found;
    if (!FindPicture(path, found)) return E_FAIL;
    // The site pushed desc before surface; the loader takes them the other way round.
    return LoadFound(found, surface, desc) != 0 ? S_OK : E_FAIL;
}
