// The host's ini file, "_zqnfiles\zqn_conf.ini" beside the host executable.
// Opened afresh by each user; nothing is cached.
#pragma once

#include <cstdint>

class ConfigFile {
public:
    ConfigFile();

    // The key's value as the profile reader returns it; 0 when the file or key
    // is missing, 0xFFFFFFFF while the record is not ready.
    std::uint32_t GetInt(const char* section, const char* key) const;
    // Writes the key in the plug-in's section as signed decimal text. Non-zero
    // on success, 0 on failure, -1 while the record is not ready.
    int SetInt(const char* key, std::int32_t value) const;

    char path[1024];
    bool ready;
};
