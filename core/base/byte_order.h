// Little-endian loads and stores on byte pointers. Every number in a parcel, a key file and
// an uninstall log is little-endian; reading them through these helpers keeps the code free
// of casts to wider types and correct on any alignment.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zentrel {

inline std::uint16_t load_le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t load_le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::uint64_t load_le64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(load_le32(p)) | (static_cast<std::uint64_t>(load_le32(p + 4)) << 32);
}

inline void store_le16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void store_le32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

inline void store_le64(std::uint8_t* p, std::uint64_t v) {
    store_le32(p, static_cast<std::uint32_t>(v));
    store_le32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// Reads count UTF-16LE code units from the 2 * count bytes at bytes: load_le16 over a whole
// text. Defined out of line in its own file, so that the fuzz build can leave this loop
// without coverage instrumentation (a callback per unit of a long comment dominated).
void load_le16_units(const std::uint8_t* bytes, std::size_t count, char16_t* units);

}  // namespace zentrel
