// How the key of a parcel is obtained: the header's key_id names the source.
//
//   F1 31 00 00 + 12 zero bytes   a password: the MD5 of its UTF-16LE code units is the key
//   E2 AF 01 00 + 12 zero bytes   a raw key, which this extractor refuses (MSG_RAW_KEYS_UNSUPPORTED)
//   16 bytes FF                   no valid key (MSG_INVALID_KEY)
//   anything else                 the identifier of a record in a key file
//
// Key file layout (little-endian):
//     0  16   file type identifier, GUID {82F11AF2-D78F-11D2-BAA1-D7CDF1579231}
//    16  u16  version, at most 512
//    18  32   not read
//    50  16   key file identifier, equal to the parcel's key_file_id
//    66  512  not read
//   578  records of 528 bytes up to the end: 16-byte record identifier, 512 bytes of key
//        data of which the first 7 are the key material
#pragma once

#include <cstdint>
#include <string>

#include "core/base/byte_source.h"
#include "core/base/message_ids.h"

namespace zentrel {

enum class key_source { password, raw_key, invalid, key_file };

extern const std::uint8_t password_key_id[16];
extern const std::uint8_t raw_key_id[16];
extern const std::uint8_t invalid_key_id[16];
extern const std::uint8_t key_file_type_id[16];

constexpr std::uint32_t key_file_max_version = 512;
constexpr std::uint32_t key_file_id_offset = 50;
constexpr std::uint32_t key_file_records_offset = 578;
constexpr std::uint32_t key_record_id_size = 16;
constexpr std::uint32_t key_record_data_size = 512;
constexpr std::uint32_t key_record_size = key_record_id_size + key_record_data_size;

key_source classify_key_id(const std::uint8_t key_id[16]);

// The password's key material: lower-cases A..Z when case_insensitive (in place, as the
// extractor does), then digest = MD5 of the UTF-16LE code units without terminator.
void derive_password_key(std::u16string& password, bool case_insensitive, std::uint8_t digest[16]);

// Looks for key_id in an open key file. Returns MSG_NONE with the 512 bytes of key data in
// key_data, or the message of the check that failed: MSG_INVALID_KEY_FILE,
// MSG_INVALID_KEY_FILE_VERSION, MSG_WRONG_KEY_FILE, MSG_KEY_NOT_FOUND. A file that ends
// inside a field or record throws sys_error{SYS_END_OF_FILE} from the source.
message_id find_key_record(byte_source& file, const std::uint8_t key_file_id[16], const std::uint8_t key_id[16],
                           std::uint8_t key_data[key_record_data_size]);

}  // namespace zentrel
