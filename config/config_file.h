// The host's ini file, "_zqnfiles\zqn_conf.ini" beside the host executable.
// Opened afresh by each user; nothing is cached.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/options.h"

class ConfigFile {
public:
    static constexpr std::size_t kPathBytes = 1024;

    ConfigFile();

    // The key's value as the profile reader returns it; `missing` (0 unless
    // given) when the file or key is missing.
    std::uint32_t GetInt(const char* section, const char* key, std::int32_t missing = 0) const;
    // Writes the key as signed decimal text. Non-zero on success, 0 on failure.
    int SetInt(const char* section, const char* key, std::int32_t value) const;
    // Any non-zero value of the option's key turns it on.
    bool IsOn(const Option& option) const { return GetInt(Options::kSection, option.key) != 0; }
    // Log=1 (any non-zero value) asks for the log; missing or 0 is off.
    bool WantsLog() const { return GetInt(Options::kSection, Options::kLog) != 0; }
    // SoundPrefetch: on when missing; 0 turns it off.
    bool WantsSoundPrefetch() const { return GetInt(Options::kSection, Options::kSoundPrefetch, 1) != 0; }
    // PicturePrefetch: the same for pictures.
    bool WantsPicturePrefetch() const { return GetInt(Options::kSection, Options::kPicturePrefetch, 1) != 0; }

    const char* Path() const { return path_; }

private:
    char path_[kPathBytes];
};
