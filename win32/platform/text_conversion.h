// Conversions between UTF-16 and the ANSI code page (CP_ACP, whole strings). Texts that are
// only shown (captions, status lines) may take the code page's best-fit lookalikes; names
// that reach the system take ansi_name, which maps nothing to a lookalike ('\', '.', ':'
// from fullwidth forms) and refuses a character the code page lacks.
#pragma once

#include <string>

namespace zentrel {

std::wstring ansi_to_wide(const char* text);
// For texts that are shown: characters the code page lacks become a lookalike or '?'.
std::string wide_to_ansi(const wchar_t* text);
// For names handed to the system's ANSI calls: the exact ANSI form, or sys_error
// ERROR_INVALID_NAME when a character has none.
std::string ansi_name(const wchar_t* text);

// The core works in char16_t; on Windows wchar_t is the same 16-bit code unit.
inline const wchar_t* as_wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* as_wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }

}  // namespace zentrel
