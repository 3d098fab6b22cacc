// The plug-in's options: one row each, read by the Installer, the settings
// dialog and (through the ids the build makes from it) the dialog template.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Options {

inline constexpr const char* kSection = "Tervanix";

// The log (_zqnfiles\tervanix.log), in the same section. Not an option of the
// table: it has no dialog control and no patches, so the dialog neither loads
// nor saves it, and a save leaves it as the player wrote it.
inline constexpr const char* kLog = "Log";

// Decode-ahead of a folder's keysounds and of its pictures on worker threads
// (media/ahead/decode_ahead.h), in the same section: each on unless 0, read
// once at the start. Like the log's key, not options of the table, and left
// alone by the dialog.
inline constexpr const char* kSoundPrefetch = "SoundPrefetch";
inline constexpr const char* kPicturePrefetch = "PicturePrefetch";

// The host's own section, read only.
inline constexpr const char* kMainFormSection = "MainForm";
inline constexpr const char* kLeft = "Left";
inline constexpr const char* kTop = "Top";

}  // namespace Options

// OPTION(key, dialog control, Patches or NoPatches), in the dialog's load and
// save order, which is also the order in which the Installer writes the option
// groups. The key is read in the section "Tervanix"; an option with Patches
// turns on the patch group of its name, whose rows stand in the patch table.
// The build makes the template's control ids, IDC_<key>, from these lines.
#define TERVANIX_OPTIONS(OPTION)                  \
    OPTION(CustomSpecifiedBMSPlay, 1001, Patches) \
    OPTION(DisableIME, 1003, Patches)             \
    OPTION(BGAMovie, 1005, Patches)               \
    OPTION(WindowMemorize, 1004, Patches)         \
    OPTION(AutoPriority, 1006, NoPatches)         \
    OPTION(MinimumComboEffect, 1007, Patches)

// The groups of the patch table: the library entry's, the one written on every
// start in patch mode, then one per option with Patches.
enum class PatchGroup : std::uint8_t {
    None,
    Startup,
    Always,
#define TERVANIX_GROUP_Patches(key) key,
#define TERVANIX_GROUP_NoPatches(key)
#define TERVANIX_GROUP(key, control, patches) TERVANIX_GROUP_##patches(key)
    TERVANIX_OPTIONS(TERVANIX_GROUP)
#undef TERVANIX_GROUP
#undef TERVANIX_GROUP_NoPatches
#undef TERVANIX_GROUP_Patches
};

// The options by name, for the one that acts beyond its group (AutoPriority).
enum class OptionId : std::uint8_t {
#define TERVANIX_ID(key, control, patches) key,
    TERVANIX_OPTIONS(TERVANIX_ID)
#undef TERVANIX_ID
};

struct Option {
    const char* key;
    PatchGroup group;  // None: the option writes no patch
    int control;
};

inline constexpr Option kOptions[] = {
#define TERVANIX_ROW_Patches(key) PatchGroup::key
#define TERVANIX_ROW_NoPatches(key) PatchGroup::None
#define TERVANIX_ROW(key, control, patches) {#key, TERVANIX_ROW_##patches(key), control},
    TERVANIX_OPTIONS(TERVANIX_ROW)
#undef TERVANIX_ROW
#undef TERVANIX_ROW_NoPatches
#undef TERVANIX_ROW_Patches
};

inline constexpr const Option& OptionOf(OptionId id) { return kOptions[static_cast<std::size_t>(id)]; }
