/*
 * Builds the byte images of the uninstall log (header, entries, trailer) as little-endian byte
 * vectors and computes its checksum with a table-driven reflected CRC-32. The 256-entry table is
 * built once, on the first call to table(). update_uninstall_checksum carries the register from
 * call to call, so pieces can be checksummed one after another, starting from the preset. Each
 * builder returns a fresh vector, and the caller places those bytes in the log.
 */
#include "core/objects/uninstall_log_format.h"

#include "core/base/errors.h"
#include "core/base/byte_order.h"

namespace zentrel {
namespace {

// Reflected form: bits are taken least significant first, which is why the loops below shift
// right.
constexpr std::uint32_t crc_polynomial = 0xEDB88320u;

struct crc_table {
    std::uint32_t entries[256];
    crc_table() {
        for (std::uint32_t index = 0; index < 256; ++index) {
            std::uint32_t value = index;
            // Each entry is its index after eight shift steps; for example, index 128 reaches 1
            // after seven plain shifts and becomes 0xEDB88320 on the eighth.
            for (int bit = 0; bit < 8; ++bit) value = (value & 1) != 0 ? (value >> 1) ^ crc_polynomial : value >> 1;
            entries[index] = value;
        }
    }
};

// A function-local static is initialised on first use, and the language makes that initialisation
// thread-safe.
const crc_table& table() {
    static const crc_table instance;
    return instance;
}

void append_field(std::vector<std::uint8_t>& bytes, const std::uint8_t* field, std::size_t length) {
    for (std::size_t index = 0; index < length; ++index) bytes.push_back(field[index]);
}

void append_u32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    std::uint8_t field[4];
    store_le32(field, value);
    append_field(bytes, field, 4);
}

void append_counted(std::vector<std::uint8_t>& bytes, const char16_t* text, std::size_t length) {
    // The count field has 16 bits, so a longer text would wrap; it is refused before any byte is
    // appended. For example, a length of 2 gives 02 00 and then each unit low byte first.
    if (length > 0xFFFFu) fail(MSG_CORRUPTED_DATA);
    std::uint8_t field[2];
    store_le16(field, static_cast<std::uint16_t>(length));
    append_field(bytes, field, 2);
    for (std::size_t index = 0; index < length; ++index) {
        store_le16(field, static_cast<std::uint16_t>(text[index]));
        append_field(bytes, field, 2);
    }
}

}  // namespace

std::uint32_t update_uninstall_checksum(std::uint32_t checksum, const std::uint8_t* data, std::size_t length) {
    const crc_table& crc = table();
    for (std::size_t index = 0; index < length; ++index)
        checksum = crc.entries[(checksum ^ data[index]) & 0xFFu] ^ (checksum >> 8);
    return checksum;
}

std::vector<std::uint8_t> uninstall_log_header(const char16_t* name, std::size_t length) {
    std::vector<std::uint8_t> bytes;
    append_u32(bytes, uninstall_log_magic);
    append_u32(bytes, uninstall_log_header_value);
    append_counted(bytes, name, length);
    return bytes;
}

std::vector<std::uint8_t> uninstall_log_entry(std::uint32_t type, std::uint32_t value, const char16_t* path,
                                              std::size_t length) {
    std::vector<std::uint8_t> bytes;
    append_u32(bytes, type);
    append_u32(bytes, value);
    append_counted(bytes, path, length);
    return bytes;
}

std::vector<std::uint8_t> uninstall_log_trailer(std::uint32_t checksum) {
    std::vector<std::uint8_t> bytes;
    // The register goes out as it stands, with no inversion.
    append_u32(bytes, checksum);
    return bytes;
}

}  // namespace zentrel
