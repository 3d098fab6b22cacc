#include "plugin/installer.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstdint>
#include <cstdio>

#include "config/config_file.h"
#include "config/options.h"
#include "config/settings_dialog.h"
#include "host/build_check.h"
#include "host/host_call.h"
#include "host/patch_batch.h"
#include "host/plugin_log.h"
#include "media/picture/picture_ahead.h"
#include "media/sound/sound_ahead.h"
#include "plugin/module.h"
#include "plugin/patch_table.h"
#include "res/resource.h"
#include "version.h"

namespace HP = HostProfile;

HMODULE gModule = nullptr;

namespace {

// The log beside the ini file, when the ini asks for it; opened before the
// batch, so that it has the options and the groups too.
void OpenLog(const ConfigFile& config) {
    if (!config.WantsLog()) return;
    char path[ConfigFile::kPathBytes];
    std::snprintf(path, sizeof path, "%s", config.Path());
    if (!PathRemoveFileSpecA(path) || !PathAppendA(path, "tervanix.log")) return;
    PluginLog::Open(path);
    if (!PluginLog::On()) return;

    char player[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, player, sizeof player);
    PluginLog::Line("Tervanix %s, player %s, ANSI code page %u", TERVANIX_VERSION_TEXT, PluginLog::Name(player).Text(),
                    GetACP());
    char values[512];
    std::size_t length = 0;
    const auto add = [&](const char* key) {
        const int n =
            std::snprintf(values + length, sizeof values - length, " %s=%ld", key,
                          static_cast<long>(static_cast<std::int32_t>(config.GetInt(Options::kSection, key))));
        if (n > 0 && length + static_cast<std::size_t>(n) < sizeof values) length += static_cast<std::size_t>(n);
    };
    for (const Option& option : kOptions) add(option.key);
    add(Options::kLog);
    PluginLog::Line("options from %s:%s", PluginLog::Name(config.Path()).Text(), values);
}

void LogGroup(const PatchBatch& batch, const char* name, std::size_t sites) {
    if (PluginLog::On() && batch.IsOpen()) PluginLog::Line("patch group %s: %zu sites written", name, sites);
}

// Before the player starts, and owned by no window: there is none yet.
void ShowForeignHostNotice() {
    MessageBoxW(nullptr,
                L"\u3053\u306e\u30d7\u30ec\u30a4\u30e4\u30fc\u306f Tervanix \u304c\u5bfe\u5fdc\u3057\u3066\u3044"
                L"\u308b\u30d3\u30eb\u30c9\u3067\u306f\u306a\u3044\u305f\u3081\u3001Tervanix \u306b\u3088\u308b"
                L"\u5909\u66f4\u306a\u3057\u3067\u8d77\u52d5\u3057\u307e\u3059\u3002\r\n\r\n"
                L"This player build is not the one Tervanix supports, so it runs without Tervanix's changes.",
                L"Tervanix", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}

// One batch: the group always, then the group of every option that is on, in
// the option table's order. A window that does not open leaves the host as
// it is, and the player starts without them; so does a host whose bytes are
// not the supported build's, where the patches would land in unrelated code.
void WriteStartPatches(const ConfigFile& config) {
    if (const HostBytes* foreign = FirstForeignInstallerBytes()) {
        ReportForeignHost(*foreign);
        ShowForeignHostNotice();
        return;
    }
    PatchBatch batch(HP::patchWindow);
    LogGroup(batch, "always", WritePatchGroup(batch, PatchGroup::Always));
    for (const Option& option : kOptions) {
        if (option.group != PatchGroup::None && config.IsOn(option)) {
            LogGroup(batch, option.key, WritePatchGroup(batch, option.group));
        }
    }
    if (PluginLog::On() && !batch.IsOpen()) {
        PluginLog::Line("patch window refused by VirtualProtect: nothing patched, the player runs as it is");
    }
}

}  // namespace

void PrePatch() {
    // A refused window, or a host whose start-up bytes are not the supported
    // build's, leaves the start-up jump too as the host has it: the host then
    // starts its own way, and the Installer never runs. No notice is shown:
    // a window under the loader's lock may hang the process.
    if (const HostBytes* foreign = FirstForeignStartupBytes()) {
        ReportForeignHost(*foreign);
        return;
    }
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
    OpenLog(config);
    WriteStartPatches(config);
    SoundsAhead().SetEnabled(config.WantsSoundPrefetch());
    PicturesAhead().SetEnabled(config.WantsPicturePrefetch());
    // The one option without patches: it acts once the batch is done.
    if (config.IsOn(OptionOf(OptionId::AutoPriority))) {
        SetPriorityClass(GetCurrentProcess(), ABOVE_NORMAL_PRIORITY_CLASS);
        if (PluginLog::On()) PluginLog::Line("priority class above normal");
    }
    if (PluginLog::On()) PluginLog::Line("player starts");
    HostRoutine<void (*)()>(HP::hostEntry)();
}
