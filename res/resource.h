// Identifiers of the settings dialog and its controls.
#pragma once

#define IDD_SETTINGS 9

#define IDC_CUSTOM_SPECIFIED_BMS_PLAY 1001
#define IDC_DISABLE_IME 1003
#define IDC_WINDOW_MEMORIZE 1004
#define IDC_BGA_MOVIE 1005
#define IDC_AUTO_PRIORITY 1006
#define IDC_MINIMUM_COMBO_EFFECT 1007
