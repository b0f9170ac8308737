/*
 * Conversions between the UTF-8 of the host and the UTF-16 of parcels, plus two text clean-ups:
 * password white-space normalisation and escaping of control bytes for one-line output. Decoding
 * rejects invalid input as a whole; encoding never fails.
 */
#include "text_codec.h"

#include <cstdint>
#include <cstdio>

namespace zentrel::cli {
namespace {

// Continuation bytes have the bit pattern 10xxxxxx.
bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

void append_utf16(std::u16string& out, char32_t code_point) {
    if (code_point < 0x10000) {
        out.push_back(static_cast<char16_t>(code_point));
        return;
    }
    // For example U+1F600 becomes 0xF600 after the subtraction, giving the pair D83D (0xD800 +
    // 0x3D) and DE00 (0xDC00 + 0x200).
    code_point -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
}

void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

bool is_space(char16_t unit) {
    return unit == 32 || (unit >= 7 && unit <= 13);
}

}  // namespace

std::optional<std::u16string> utf8_to_utf16(const std::string& text) {
    std::u16string out;
    // Each UTF-8 byte yields at most one UTF-16 unit (four bytes give a pair), so text.size()
    // units always suffice.
    out.reserve(text.size());  // no reallocation: a password leaves no stray copies
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t extra;
        char32_t code_point;
        char32_t minimum;
        if (lead < 0x80) {
            extra = 0, code_point = lead, minimum = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1, code_point = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2, code_point = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3, code_point = lead & 0x07, minimum = 0x10000;
        } else {
            return std::nullopt;
        }
        // Written as a remaining-byte count so a truncated sequence at the end is rejected without
        // reading past the string.
        if (text.size() - i - 1 < extra) return std::nullopt;
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char byte = static_cast<unsigned char>(text[i + k]);
            if (!is_continuation(byte)) return std::nullopt;
            code_point = (code_point << 6) | (byte & 0x3F);
        }
        // The per-length minimum rejects overlong forms: C0 80 decodes to 0, below 0x80. Leads F5
        // to F7 pass the mask above but decode past 0x10FFFF and fail here.
        if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
            return std::nullopt;
        }
        append_utf16(out, code_point);
        i += extra + 1;
    }
    return out;
}

std::string utf16_to_utf8(const char16_t* text, std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t unit = text[i];
        // A high surrogate is joined only when a low one follows: D83D DE00 gives 0x10000 + (0x3D
        // << 10) + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

std::u16string normalize_spaces(const std::u16string& text) {
    std::u16string out;
    out.reserve(text.size());
    bool pending_blank = false;
    for (char16_t unit : text) {
        if (is_space(unit)) {
            // A run only becomes a blank once something was written and is emitted before the next
            // non-space unit, so leading and trailing runs vanish: "  a \t b  " gives "a b".
            pending_blank = !out.empty();
            continue;
        }
        if (pending_blank) out.push_back(u' ');
        pending_blank = false;
        out.push_back(unit);
    }
    return out;
}

std::string single_line(const std::string& text) {
    std::string out;
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) {
            // "\xHH" is four characters plus the terminator. Bytes from 128 up pass unchanged, so
            // UTF-8 names stay readable.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace zentrel::cli
