// Text between the code pages and UTF-16, for every test: one conversion,
// the code page named where it is not UTF-8.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

std::wstring Widen(std::string_view text, UINT codePage = CP_UTF8);
std::string Narrow(std::wstring_view text, UINT codePage = CP_UTF8);

// In the ANSI code page, as the plug-in's file functions take names.
inline std::wstring Wide(std::string_view ansi) { return Widen(ansi, CP_ACP); }
inline std::string Ansi(std::wstring_view text) { return Narrow(text, CP_ACP); }
inline std::string Utf8(std::wstring_view text) { return Narrow(text, CP_UTF8); }
