#include "core/crypto/key_source.h"

#include <cstring>

#include "core/crypto/md5_digest.h"
#include "core/base/byte_order.h"
#include "core/base/secure_wipe.h"

namespace zentrel {

const std::uint8_t password_key_id[16] = {0xF1, 0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const std::uint8_t raw_key_id[16] = {0xE2, 0xAF, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const std::uint8_t invalid_key_id[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// {82F11AF2-D78F-11D2-BAA1-D7CDF1579231} in the GUID's 16-byte layout.
const std::uint8_t key_file_type_id[16] = {0xF2, 0x1A, 0xF1, 0x82, 0x8F, 0xD7, 0xD2, 0x11,
                                           0xBA, 0xA1, 0xD7, 0xCD, 0xF1, 0x57, 0x92, 0x31};

namespace {

bool same_id(const std::uint8_t* a, const std::uint8_t* b) {
    return std::memcmp(a, b, 16) == 0;
}

}  // namespace

key_source classify_key_id(const std::uint8_t key_id[16]) {
    if (same_id(key_id, password_key_id)) return key_source::password;
    if (same_id(key_id, raw_key_id)) return key_source::raw_key;
    if (same_id(key_id, invalid_key_id)) return key_source::invalid;
    return key_source::key_file;
}

void derive_password_key(std::u16string& password, bool case_insensitive, std::uint8_t digest[16]) {
    if (case_insensitive) {
        for (char16_t& unit : password) {
            if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
        }
    }
    // The code units are digested in little-endian byte order, a piece at a time through a
    // small buffer, so that no whole copy of the password is left behind.
    constexpr std::size_t piece_units = 64;
    std::uint8_t piece[2 * piece_units];
    md5_context context;
    md5_init(context);
    std::size_t done = 0;
    while (done < password.size()) {
        const std::size_t left = password.size() - done;
        const std::size_t count = left < piece_units ? left : piece_units;
        for (std::size_t i = 0; i < count; ++i) {
            store_le16(piece + 2 * i, static_cast<std::uint16_t>(password[done + i]));
        }
        md5_update(context, piece, static_cast<std::uint32_t>(2 * count));
        done += count;
    }
    md5_final(context, digest);
    secure_wipe(piece, sizeof piece);
    secure_wipe(&context, sizeof context);
}

message_id find_key_record(byte_source& file, const std::uint8_t key_file_id[16], const std::uint8_t key_id[16],
                           std::uint8_t key_data[key_record_data_size]) {
    std::uint8_t field[16];
    file.seek(0);
    file.read_exact(field, 16);
    if (!same_id(field, key_file_type_id)) return MSG_INVALID_KEY_FILE;

    file.read_exact(field, 2);
    if (load_le16(field) > key_file_max_version) return MSG_INVALID_KEY_FILE_VERSION;

    file.seek(key_file_id_offset);
    file.read_exact(field, 16);
    if (!same_id(field, key_file_id)) return MSG_WRONG_KEY_FILE;

    // Records run up to the end of the file; at least one is read, and a file that ends
    // inside a record throws from the source.
    file.seek(key_file_records_offset);
    const std::uint64_t size = file.size();
    bool found = false;
    try {
        do {
            file.read_exact(field, key_record_id_size);
            file.read_exact(key_data, key_record_data_size);
            found = same_id(field, key_id);
        } while (!found && file.position() < size);
    } catch (...) {
        secure_wipe(key_data, key_record_data_size);  // the key of another record
        throw;
    }

    if (!found) {
        secure_wipe(key_data, key_record_data_size);
        return MSG_KEY_NOT_FOUND;
    }
    return MSG_NONE;
}

}  // namespace zentrel
