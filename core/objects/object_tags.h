// The tags of the object stream. Every tag has the upper half 0x7A25; in the stream its four
// bytes stand little-endian, so the end tag reads 00 00 25 7A.
#pragma once

#include <cstdint>

namespace zentrel {

enum object_tag : std::uint32_t {
    TAG_END = 0x7A250000,
    TAG_COMMENT = 0x7A250012,
    TAG_COLOUR_BACKGROUND = 0x7A251D10,
    TAG_BITMAP_BACKGROUND = 0x7A251D2C,
    TAG_METAFILE = 0x7A251D31,
    TAG_SPLASH = 0x7A251D44,
    TAG_DIRECTORY = 0x7A254FAE,
    TAG_SHORTCUT = 0x7A25BF00,
    TAG_FILE_ASK = 0x7A25BFC0,
    TAG_FILE_REPLACE = 0x7A25BFC1,
    TAG_UNINSTALL = 0x7A25FFA0,
    // Recognised kinds that this extractor does not support (MSG_UNSUPPORTED_OBJECT).
    TAG_UNSUPPORTED_4FBE = 0x7A254FBE,
    TAG_UNSUPPORTED_BFCF = 0x7A25BFCF,
    TAG_UNSUPPORTED_F000 = 0x7A25F000,
};

// Objects that create something on the target machine, and the unsupported kinds (which
// might): an extractor that asks for its target directory asks before their first field.
constexpr bool needs_target_directory(std::uint32_t tag) {
    switch (tag) {
    case TAG_DIRECTORY:
    case TAG_SHORTCUT:
    case TAG_FILE_ASK:
    case TAG_FILE_REPLACE:
    case TAG_UNINSTALL:
    case TAG_UNSUPPORTED_4FBE:
    case TAG_UNSUPPORTED_BFCF:
    case TAG_UNSUPPORTED_F000:
        return true;
    default:
        return false;
    }
}

// Longest string field (and expanded path) in UTF-16 code units, without terminator.
constexpr std::uint32_t max_string_units = 259;

}  // namespace zentrel
