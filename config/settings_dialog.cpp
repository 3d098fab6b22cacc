#include "config/settings_dialog.h"

#include "config/config_file.h"
#include "config/options.h"

namespace {

// Load and save both run in the option table's order.
void LoadOptions(HWND window) {
    const ConfigFile config;
    for (const Option& option : kOptions) {
        CheckDlgButton(window, option.control, config.IsOn(option) ? BST_CHECKED : BST_UNCHECKED);
    }
}

void SaveOptions(HWND window) {
    const ConfigFile config;
    for (const Option& option : kOptions) {
        const bool on = IsDlgButtonChecked(window, option.control) == BST_CHECKED;
        config.SetInt(Options::kSection, option.key, on ? 1 : 0);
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
