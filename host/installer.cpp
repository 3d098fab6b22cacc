#include "host/installer.h"

#include <windows.h>

#include <cstring>

#include "config/config_file.h"
#include "config/options.h"
#include "config/settings_dialog.h"
#include "host/host_call.h"
#include "host/module.h"
#include "host/patch_table.h"
#include "host/patch_writer.h"
#include "res/resource.h"

namespace HP = HostProfile;

void PrePatch() {
    PatchWindow startupWindow(HP::startupWindowBase, HP::startupWindowSize, PAGE_READWRITE);
    // The displacement lies below the window, in a page that is writable already.
    PatchWriter::WriteDword(HP::hostStartupJumpDisplacement,
                            AddressOf(&Installer) - HP::hostStartupJumpNext);
    // Exactly as long as "Tervanix.dll"; no terminating zero.
    static const char kRuntimeName[12] = {'M', 'S', 'V', 'B', 'V', 'M', '6', '0', '.', 'D', 'L', 'L'};
    PatchWriter::WriteBytes(HP::hostRuntimeImportName, reinterpret_cast<const std::uint8_t*>(kRuntimeName),
                            sizeof kRuntimeName);
    startupWindow.Close();
    FlushPatches();
}

extern "C" void Installer() {
    // Down now, or pressed since the last query: either opens the settings.
    if (GetAsyncKeyState(VK_PAUSE) != 0) {
        DialogBoxParamA(gModule, MAKEINTRESOURCEA(IDD_SETTINGS), nullptr, SettingsDialogProc, 0);
        return;
    }

    PatchWindow patchWindow(HP::patchWindowBase, HP::patchWindowSize, PAGE_EXECUTE_READWRITE);
    WritePatchGroup(PatchGroup::Always);
    const ConfigFile config;
    for (const OptionGroup& option : kOptionGroups) {
        // A record that is not ready reads -1, which turns the group on.
        if (config.GetInt(Options::kSection, option.key) != 0) WritePatchGroup(option.group);
    }
    patchWindow.Close();
    FlushPatches();

    if (config.GetInt(Options::kSection, Options::kAutoPriority) != 0) {
        SetPriorityClass(GetCurrentProcess(), ABOVE_NORMAL_PRIORITY_CLASS);
    }
    HostRoutine<void (*)()>(HP::hostEntry)();
}
