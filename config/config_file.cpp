#include "config/config_file.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstdio>

#include "config/options.h"

ConfigFile::ConfigFile() : path{}, ready(false) {
    GetModuleFileNameA(nullptr, path, sizeof path);
    PathRemoveFileSpecA(path);
    PathAppendA(path, "\\_zqnfiles\\zqn_conf.ini");
    ready = true;
}

std::uint32_t ConfigFile::GetInt(const char* section, const char* key) const {
    if (!ready) return 0xFFFFFFFFu;
    return GetPrivateProfileIntA(section, key, 0, path);
}

int ConfigFile::SetInt(const char* key, std::int32_t value) const {
    if (!ready) return -1;
    char text[16];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
    return WritePrivateProfileStringA(Options::kSection, key, text, path);
}
