#include "config/config_file.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstdio>

ConfigFile::ConfigFile() : path_{} {
    // The results are not examined: a path that could not be made reads as
    // a missing file.
    GetModuleFileNameA(nullptr, path_, sizeof path_);
    PathRemoveFileSpecA(path_);
    PathAppendA(path_, "\\_zqnfiles\\zqn_conf.ini");
}

std::uint32_t ConfigFile::GetInt(const char* section, const char* key, std::int32_t missing) const {
    return GetPrivateProfileIntA(section, key, missing, path_);
}

int ConfigFile::SetInt(const char* section, const char* key, std::int32_t value) const {
    char text[16];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
    return WritePrivateProfileStringA(section, key, text, path_);
}
