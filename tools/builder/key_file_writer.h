// Key files: the writer behind `zentrel keygen`, and the packer's side of reading one (which
// record's identifier and key material a parcel is made with). The extractor's side, finding
// a record by the identifier a parcel names, is find_key_record in core/crypto/key_source.h.
//
// Layout written (little-endian):
//     0  16   file type identifier, GUID {82F11AF2-D78F-11D2-BAA1-D7CDF1579231}
//    16  u16  version (key_file_version)
//    18  32   zero
//    50  16   key file identifier, random; a parcel made with the file carries it
//    66  512  zero
//   578  records of 528 bytes: 16-byte record identifier, 512 bytes of key data of which the
//        first 7 are the DES key material; the rest is random filler
//
// Record identifiers are random, distinct from each other and from the three reserved key
// identifiers (password, raw key, invalid), because a parcel's key_id equal to one of those
// would never be looked up in a key file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <vector>

#include "core/base/message_ids.h"

namespace zentrel {

constexpr std::uint16_t key_file_version = 1;
constexpr std::uint32_t max_key_file_records = 65536;

// Fills a buffer with random bytes (the system's source by default; tests pass their own).
using random_fill = std::function<void(std::uint8_t* data, std::size_t length)>;
// std::random_device, which reads the system's random source.
void system_random_fill(std::uint8_t* data, std::size_t length);

struct key_file_record {
    std::uint8_t id[16];
    std::uint8_t data[512];
};

// A key file in memory. The records are key material: the destructor wipes them.
struct key_file {
    std::uint16_t version = key_file_version;
    std::uint8_t file_id[16] = {};
    std::vector<key_file_record> records;

    key_file() = default;
    key_file(const key_file&) = delete;
    key_file& operator=(const key_file&) = delete;
    key_file(key_file&&) = default;
    key_file& operator=(key_file&&) = default;
    ~key_file();
};

// A new key file with record_count records (1..max_key_file_records, else
// std::invalid_argument). Identifiers are drawn again until they are distinct and unreserved.
key_file generate_key_file(std::uint32_t record_count, const random_fill& random = system_random_fill);

// The file's bytes in the layout above. The caller wipes them when done.
std::vector<std::uint8_t> serialize_key_file(const key_file& file);

// Parses key file bytes. Returns MSG_NONE and fills `file`, or the message of the first
// check that failed: MSG_INVALID_KEY_FILE (wrong type identifier, or shorter than the fixed
// part), MSG_INVALID_KEY_FILE_VERSION (above 512), MSG_KEY_NOT_FOUND (no record, or a
// partial record at the end).
message_id parse_key_file(const std::uint8_t* data, std::size_t length, key_file& file);

// Writes the file (owner read/write only where the platform has such permissions); throws
// std::runtime_error with the path and the reason when it cannot.
void write_key_file(const std::filesystem::path& path, const key_file& file);
// Reads and parses a key file; throws std::runtime_error when the file cannot be read,
// returns the message of a failed check like parse_key_file.
message_id read_key_file(const std::filesystem::path& path, key_file& file);

// The key material of a record: its first 7 data bytes (the rest of out, up to 16 bytes,
// is zeroed).
void key_record_material(const key_file_record& record, std::uint8_t out[16]);

}  // namespace zentrel
