#include "win32/platform/text_conversion.h"

#include <windows.h>

#include "core/base/errors.h"

namespace zentrel {

namespace {

// The ANSI form without best-fit mapping; used_default tells whether a character had none.
std::string to_ansi(const wchar_t* text, BOOL* used_default) {
    if (text == nullptr) return std::string();
    const int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string result(static_cast<std::size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, &result[0], bytes, nullptr, used_default) <= 0) {
        return std::string();
    }
    result.resize(static_cast<std::size_t>(bytes) - 1);
    return result;
}

}  // namespace

// Both ask for the needed size first (the terminator included), convert into a buffer of
// that size and drop the terminator from the result. A null text or a text the code page
// cannot convert gives an empty string.

std::wstring ansi_to_wide(const char* text) {
    if (text == nullptr) return std::wstring();
    const int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (units <= 0) return std::wstring();
    std::wstring result(static_cast<std::size_t>(units), L'\0');
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, &result[0], units) <= 0) return std::wstring();
    result.resize(static_cast<std::size_t>(units) - 1);
    return result;
}

std::string wide_to_ansi(const wchar_t* text) {
    if (text == nullptr) return std::string();
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string result(static_cast<std::size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, &result[0], bytes, nullptr, nullptr) <= 0) return std::string();
    result.resize(static_cast<std::size_t>(bytes) - 1);
    return result;
}

std::string ansi_name(const wchar_t* text) {
    BOOL used_default = FALSE;
    std::string result = to_ansi(text, &used_default);
    if (used_default) throw sys_error{ERROR_INVALID_NAME};
    return result;
}

}  // namespace zentrel
