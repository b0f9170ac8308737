/*
 * Turns UTF-16 names and the tool's own UTF-8 texts into quoted JSON string literals, and collects
 * object members into one text. Both string overloads send every value below 0x80 through the same
 * escaping step. The UTF-16 overload first joins each valid surrogate pair into one code point and
 * writes any unpaired surrogate as its own escape. json_object stores members already rendered, so
 * text() only wraps them in braces.
 */
#include "json_text.h"

#include <cstdio>

namespace zentrel::cli {
namespace {

void append_escape(std::string& out, std::uint32_t unit) {
    char escape[8];
    // The buffer holds the backslash, the u, four digits and the terminator. Every caller passes a
    // value of at most 0xFFFF, so four uppercase digits always suffice.
    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(unit));
    out += escape;
}

// Writes one to four bytes, chosen by range: 0x41 gives 41, 0xE9 gives C3 A9, and 0x20AC gives E2
// 82 AC. The four-byte branch is reached only with a code point joined from a surrogate pair.
void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | code >> 6));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | code >> 12));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | code >> 18));
        out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// One code point (not a surrogate) as JSON text.
void append_character(std::string& out, std::uint32_t code) {
    switch (code) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
    }
    // JSON allows U+2028 and U+2029 raw, but they end lines in JavaScript, so they are escaped
    // along with the other control characters and 127.
    if (code < 0x20 || code == 0x7F || code == 0x2028 || code == 0x2029) {
        append_escape(out, code);
    } else {
        append_utf8(out, code);
    }
}

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string json_string(const char16_t* text, std::size_t length) {
    std::string out = "\"";
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t unit = text[i];
        if (is_high_surrogate(unit) && i + 1 < length && is_low_surrogate(text[i + 1])) {
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four
            // bytes. The extra increment consumes the low unit.
            append_utf8(out, 0x10000 + ((unit - 0xD800u) << 10) + (text[i + 1] - 0xDC00u));
            ++i;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            append_escape(out, unit);
        } else {
            append_character(out, unit);
        }
    }
    return out + "\"";
}

std::string json_string(const std::u16string& text) { return json_string(text.data(), text.size()); }

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            out.push_back(c);  // UTF-8 continues as it is
        } else {
            append_character(out, byte);
        }
    }
    return out + "\"";
}

// Members are joined with a comma in the order they are added. The literal goes in unchecked, and
// a repeated name is not detected.
void json_object::add(const char* name, const std::string& literal) {
    if (!members_.empty()) members_ += ", ";
    members_ += json_string(std::string(name)) + ": " + literal;
}

void json_object::add(const char* name, std::uint64_t number) { add(name, std::to_string(number)); }

void json_object::add_text(const char* name, const std::string& text) { add(name, json_string(text)); }

void json_object::add_text(const char* name, const char16_t* text, std::size_t length) {
    add(name, json_string(text, length));
}

}  // namespace zentrel::cli
