#include "tweaks/window_restore.h"

#include <cstdint>

#include "config/config_file.h"
#include "config/options.h"
#include "host/host_call.h"
#include "host/stubs.h"

namespace HP = HostProfile;

namespace {

// The host stores a window left of or above the primary monitor with a
// negative position: the profile reader's 32 bits are a signed number.
float StoredCoordinate(const ConfigFile& config, const char* key) {
    return static_cast<float>(static_cast<std::int32_t>(config.GetInt(Options::kMainFormSection, key)));
}

}  // namespace

void WindowRestoreBody() noexcept {
    if (*HostPtr<std::int16_t>(HP::hostWindowRestoreGate) == 0) return;
    if (HostObject(HP::hostMainForm) == nullptr) {
        HostRuntime::NewObject(HostPtr<const void>(HP::hostMainFormClass), HostPtr<void*>(HP::hostMainForm));
    }
    // A creation that left no form gives nothing to place.
    void* form = HostObject(HP::hostMainForm);
    if (form == nullptr) return;
    const ConfigFile config;
    // The setters' HRESULTs are not examined: a position the form refuses is passed over.
    CallSlot(form, HP::Slot::mainFormSetLeft, StoredCoordinate(config, Options::kLeft));
    CallSlot(form, HP::Slot::mainFormSetTop, StoredCoordinate(config, Options::kTop));
}

HOST_BODY_THEN_JUMP(WindowRestoreHook, WindowRestoreBody, HP::hostWindowRestoreTail)
