#include "plugin/installer.h"

#include <windows.h>

#include "config/config_file.h"
#include "config/options.h"
#include "config/settings_dialog.h"
#include "host/host_call.h"
#include "host/patch_batch.h"
#include "plugin/module.h"
#include "plugin/patch_table.h"
#include "res/resource.h"

namespace HP = HostProfile;

HMODULE gModule = nullptr;

namespace {

// One batch: the group always, then the group of every option that is on, in
// the option table's order. A window that does not open leaves the host as
// it is, and the player starts without them.
void WriteStartPatches(const ConfigFile& config) {
    PatchBatch batch(HP::patchWindow);
    WritePatchGroup(batch, PatchGroup::Always);
    for (const Option& option : kOptions) {
        if (option.group != PatchGroup::None && config.IsOn(option)) WritePatchGroup(batch, option.group);
    }
}

}  // namespace

void PrePatch() {
    // A refused window leaves the start-up jump too as the host has it: the
    // host then starts its own way, and the Installer never runs.
    PatchBatch batch(HP::startupWindow);
    WritePatchGroup(batch, PatchGroup::Startup);
}

extern "C" void Installer() {
    // Down now, or pressed since the last query: either opens the settings.
    if (GetAsyncKeyState(VK_PAUSE) != 0) {
        DialogBoxParamA(gModule, MAKEINTRESOURCEA(IDD_SETTINGS), nullptr, SettingsDialogProc, 0);
        return;
    }
    const ConfigFile config;
    WriteStartPatches(config);
    // The one option without patches: it acts once the batch is done.
    if (config.IsOn(OptionOf(OptionId::AutoPriority))) {
        SetPriorityClass(GetCurrentProcess(), ABOVE_NORMAL_PRIORITY_CLASS);
    }
    HostRoutine<void (*)()>(HP::hostEntry)();
}
