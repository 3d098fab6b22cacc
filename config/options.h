// The plug-in's options: keys of its section in the host's ini file.
#pragma once

namespace Options {

inline constexpr const char* kSection = "Tervanix";

inline constexpr const char* kCustomSpecifiedBMSPlay = "CustomSpecifiedBMSPlay";
inline constexpr const char* kDisableIME = "DisableIME";
inline constexpr const char* kWindowMemorize = "WindowMemorize";
inline constexpr const char* kBGAMovie = "BGAMovie";
inline constexpr const char* kAutoPriority = "AutoPriority";
inline constexpr const char* kMinimumComboEffect = "MinimumComboEffect";

// The host's own section, read only.
inline constexpr const char* kMainFormSection = "MainForm";
inline constexpr const char* kLeft = "Left";
inline constexpr const char* kTop = "Top";

}  // namespace Options
