#include "config/settings_dialog.h"

#include "config/config_file.h"
#include "config/options.h"
#include "res/resource.h"

namespace {

struct OptionControl {
    int control;
    const char* key;
};

// Load and save run in this order, both ways.
constexpr OptionControl kOptionControls[] = {
    {IDC_CUSTOM_SPECIFIED_BMS_PLAY, Options::kCustomSpecifiedBMSPlay},
    {IDC_DISABLE_IME, Options::kDisableIME},
    {IDC_BGA_MOVIE, Options::kBGAMovie},
    {IDC_WINDOW_MEMORIZE, Options::kWindowMemorize},
    {IDC_AUTO_PRIORITY, Options::kAutoPriority},
    {IDC_MINIMUM_COMBO_EFFECT, Options::kMinimumComboEffect},
};

void LoadOptions(HWND window) {
    const ConfigFile config;
    for (const OptionControl& option : kOptionControls) {
        const bool on = config.GetInt(Options::kSection, option.key) != 0;
        CheckDlgButton(window, option.control, on ? BST_CHECKED : BST_UNCHECKED);
    }
}

void SaveOptions(HWND window) {
    const ConfigFile config;
    for (const OptionControl& option : kOptionControls) {
        config.SetInt(option.key, IsDlgButtonChecked(window, option.control) == BST_CHECKED ? 1 : 0);
    }
    // Wide text, so that the confirmation reads right whatever the system's
    // ANSI code page is.
    MessageBoxW(window, L"\u74b0\u5883\u3092\u66f8\u304d\u63db\u3048\u307e\u3057\u305f", L"Tervanix", MB_OK);
}

}  // namespace

INT_PTR CALLBACK SettingsDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        LoadOptions(window);
        return TRUE;  // focus to the first tab stop, the save button
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            SaveOptions(window);
            EndDialog(window, 0);
            return TRUE;
        case IDCANCEL:
            EndDialog(window, 0);
            return TRUE;
        default:
            return FALSE;
        }
    default:
        return FALSE;
    }
}
