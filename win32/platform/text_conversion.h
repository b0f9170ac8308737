// Conversions between UTF-16 and the ANSI code page (always CP_ACP, no flags, whole strings).
#pragma once

#include <string>

namespace zentrel {

std::wstring ansi_to_wide(const char* text);
std::string wide_to_ansi(const wchar_t* text);

// The core works in char16_t; on Windows wchar_t is the same 16-bit code unit.
inline const wchar_t* as_wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* as_wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }

}  // namespace zentrel
