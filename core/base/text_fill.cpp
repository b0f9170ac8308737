/*
 * Copies a pattern into a bounded buffer, counting every character even once the buffer is full,
 * so the returned length is the uncut one.
 */
#include "core/base/text_fill.h"

namespace zentrel {
namespace {

// Appends c at position length when there is room for it and the terminator.
void put(char* out, std::size_t size, std::size_t length, char c) {
    // Keeps the last byte free for the terminator; for example, with size 4 only positions 0 to 2
    // are written.
    if (length + 1 < size) out[length] = c;
}

}  // namespace

std::size_t fill_text(char* out, std::size_t size, const char* pattern, const char* const* texts, std::size_t count) {
    std::size_t length = 0;
    std::size_t next_text = 0;
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            const char* text = next_text < count ? texts[next_text] : "";
            ++next_text;
            for (; *text != '\0'; ++text) put(out, size, length++, *text);
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            put(out, size, length++, '%');
            ++p;
        } else {
            put(out, size, length++, *p);
        }
    }
    // A cut result has length at or past size, so the terminator goes at size - 1; for example,
    // size 4 and length 6 write out[3].
    if (size > 0) out[length < size ? length : size - 1] = '\0';
    return length;
}

}  // namespace zentrel
