/*
 * Decodes count little-endian 16-bit units, unit i from bytes 2i and 2i+1.
 */
#include "core/base/byte_order.h"

namespace zentrel {

void load_le16_units(const std::uint8_t* bytes, std::size_t count, char16_t* units) {
    for (std::size_t i = 0; i < count; ++i) units[i] = static_cast<char16_t>(load_le16(bytes + 2 * i));
}

}  // namespace zentrel
