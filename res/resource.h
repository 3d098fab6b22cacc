// Identifiers of the settings dialog and its controls.
#pragma once

#define IDD_SETTINGS 9

// The option check boxes, IDC_<key>: made by the build from the option table.
#include "option_controls.h"
