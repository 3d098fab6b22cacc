#include <windows.h>

#include <cstring>

#include "host/host_call.h"
#include "media/picture/bga_picture.h"

namespace HP = HostProfile;

namespace {

// The fields of the host's DDSURFACEDESC2 (232 bytes) that the placeholder sets.
constexpr std::size_t kDescSize = 232;
constexpr std::size_t kFlagsOffset = 4;
constexpr std::size_t kHeightOffset = 8;
constexpr std::size_t kWidthOffset = 12;
constexpr std::size_t kCapsOffset = 200;
constexpr std::uint32_t kCapsHeightWidth = 7;    // DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH
constexpr std::uint32_t kOffscreenPlain = 0x40;  // DDSCAPS_OFFSCREENPLAIN
constexpr std::uint32_t kSide = 16;

void Put(void* desc, std::size_t offset, std::uint32_t value) {
    std::memcpy(static_cast<unsigned char*>(desc) + offset, &value, 4);
}

}  // namespace

std::int16_t CreatePlaceholderSurface(void* desc, void** surface) {
    std::memset(desc, 0, kDescSize);
    Put(desc, kFlagsOffset, kCapsHeightWidth);
    Put(desc, kHeightOffset, kSide);
    Put(desc, kWidthOffset, kSide);
    Put(desc, kCapsOffset, kOffscreenPlain);

    // Before the host has made its DirectDraw object there is nothing to ask.
    void* ddraw = HostObject(HP::mDDraw);
    if (ddraw == nullptr) return 0;
    if (CallSlot(ddraw, HP::Slot::ddrawCreateSurface, desc, surface) < 0) return 0;
    // The surface's one reference is the host's from here on.
    void* made = *surface;
    if (made == nullptr) return 0;

    RECT all = {0, 0, static_cast<LONG>(kSide), static_cast<LONG>(kSide)};
    // The fill's answer is not looked at: the surface stands as made.
    std::int32_t fillResult = 0;
    CallSlot(made, HP::Slot::surfaceBltColorFill, &all, static_cast<std::int32_t>(0), &fillResult);
    return -1;
}
