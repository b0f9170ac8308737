// Text conversions of the command-line tool. Arguments and files on Linux are UTF-8; every
// text in a parcel is UTF-16LE.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace zentrel::cli {

// UTF-8 to UTF-16; nothing when the input is not valid UTF-8 (overlong forms, surrogates
// and code points above U+10FFFF are invalid).
std::optional<std::u16string> utf8_to_utf16(const std::string& text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(const char16_t* text, std::size_t length);
inline std::string utf16_to_utf8(const std::u16string& text) { return utf16_to_utf8(text.data(), text.size()); }

// The extractor's white-space normalisation of passwords: white space (codes 7 to 13 and
// 32) removed at both ends, each inner run reduced to one blank.
std::u16string normalize_spaces(const std::u16string& text);

// A text for one line of output: control characters (below 32, and 127) are shown as \xHH
// so that a name cannot break or fake the listing's lines.
std::string single_line(const std::string& text);

}  // namespace zentrel::cli
