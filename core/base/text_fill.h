// Fills a text pattern with texts: each "%s" takes the next text, "%%" stands for one "%",
// every other character is copied. The result is cut to the buffer (always terminated, as
// snprintf cuts it) and is what snprintf makes of the same pattern and texts. The extractor
// fills its message patterns with this instead of the C runtime's formatted output, which is
// far larger than these two conversions need.
#pragma once

#include <cstddef>

namespace zentrel {

// Writes the filled pattern to out (at most size - 1 characters and a terminating zero; nothing
// when size is 0). A "%s" beyond count takes an empty text. Returns the length the whole
// result would have.
std::size_t fill_text(char* out, std::size_t size, const char* pattern, const char* const* texts, std::size_t count);

}  // namespace zentrel
