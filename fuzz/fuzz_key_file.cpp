// Key files from both sides: the extractor's find_key_record over a memory_source and the
// packer's parse_key_file. The input is the key_id looked for (16 bytes), the parcel's
// key_file_id (16 bytes), then the key file.
//
// find_key_record is held to a plain reading of the layout in key_source.h: the same message
// or SYS_END_OF_FILE, and with MSG_NONE the 512 data bytes of the first whole record whose
// identifier is key_id. When it fails, key_data holds what it held before when a check of the
// fixed part failed, and zeros once records were read (no other record's key stays behind).
//
// parse_key_file is held to its header: the same checks, and an accepted file whose records
// are exactly the file's, which serialize_key_file writes back byte for byte (the parts it
// does not read as zeros). Then both readers must agree: each record the packer would use is
// found by the extractor, with the data of the first record of that identifier.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/base/byte_order.h"
#include "core/base/errors.h"
#include "core/base/memory_source.h"
#include "core/crypto/key_source.h"
#include "tools/builder/key_file_writer.h"

namespace {

using zentrel::key_record_data_size;
using zentrel::key_record_id_size;
using zentrel::key_record_size;
using zentrel::message_id;

constexpr std::uint8_t untouched = 0xA5;
// Records looked up again through find_key_record after parse_key_file accepted the file.
constexpr std::size_t cross_checked_records = 8;

void require(bool condition) {
    if (!condition) std::abort();
}

bool all_bytes(const std::uint8_t* data, std::size_t length, std::uint8_t value) {
    for (std::size_t i = 0; i < length; ++i) {
        if (data[i] != value) return false;
    }
    return true;
}

// What find_key_record must answer, read straight from the layout. SYS_END_OF_FILE is
// answered as end_of_file; found is the offset of the record's data; wiped tells that the
// search reached the records, so that a failure must leave key_data zero, not untouched.
struct expected_lookup {
    bool end_of_file = false;
    message_id message = zentrel::MSG_NONE;
    std::size_t found = 0;
    bool wiped = false;
};

expected_lookup expect_lookup(const std::vector<std::uint8_t>& file, const std::uint8_t* file_id,
                              const std::uint8_t* key_id) {
    const std::size_t size = file.size();
    if (size < 16) return {true, zentrel::MSG_NONE, 0, false};
    if (std::memcmp(file.data(), zentrel::key_file_type_id, 16) != 0) {
        return {false, zentrel::MSG_INVALID_KEY_FILE, 0, false};
    }
    if (size < 18) return {true, zentrel::MSG_NONE, 0, false};
    if (zentrel::load_le16(file.data() + 16) > zentrel::key_file_max_version) {
        return {false, zentrel::MSG_INVALID_KEY_FILE_VERSION, 0, false};
    }
    if (size < zentrel::key_file_id_offset + 16) return {true, zentrel::MSG_NONE, 0, false};
    if (std::memcmp(file.data() + zentrel::key_file_id_offset, file_id, 16) != 0) {
        return {false, zentrel::MSG_WRONG_KEY_FILE, 0, false};
    }
    // At least one record is read; a record cut by the end of the file ends the search.
    std::size_t at = zentrel::key_file_records_offset;
    do {
        if (size < at + key_record_size) return {true, zentrel::MSG_NONE, 0, true};
        if (std::memcmp(file.data() + at, key_id, 16) == 0) {
            return {false, zentrel::MSG_NONE, at + key_record_id_size, false};
        }
        at += key_record_size;
    } while (at < size);
    return {false, zentrel::MSG_KEY_NOT_FOUND, 0, true};
}

void check_lookup(const std::vector<std::uint8_t>& file, const std::uint8_t* file_id, const std::uint8_t* key_id) {
    const expected_lookup expected = expect_lookup(file, file_id, key_id);
    zentrel::memory_source source(file);
    std::uint8_t key_data[key_record_data_size];
    std::memset(key_data, untouched, sizeof key_data);
    message_id message = zentrel::MSG_NONE;
    try {
        message = zentrel::find_key_record(source, file_id, key_id, key_data);
    } catch (const zentrel::sys_error& error) {
        require(expected.end_of_file && error.code == zentrel::SYS_END_OF_FILE);
        require(all_bytes(key_data, sizeof key_data, expected.wiped ? 0 : untouched));
        return;
    }
    require(!expected.end_of_file && message == expected.message);
    if (message == zentrel::MSG_NONE) {
        require(std::memcmp(key_data, file.data() + expected.found, key_record_data_size) == 0);
    } else {
        require(all_bytes(key_data, sizeof key_data, expected.wiped ? 0 : untouched));
    }
}

message_id expect_parse(const std::vector<std::uint8_t>& file) {
    if (file.size() < zentrel::key_file_records_offset) return zentrel::MSG_INVALID_KEY_FILE;
    if (std::memcmp(file.data(), zentrel::key_file_type_id, 16) != 0) return zentrel::MSG_INVALID_KEY_FILE;
    if (zentrel::load_le16(file.data() + 16) > zentrel::key_file_max_version) return zentrel::MSG_INVALID_KEY_FILE_VERSION;
    const std::size_t record_bytes = file.size() - zentrel::key_file_records_offset;
    if (record_bytes == 0 || record_bytes % key_record_size != 0) return zentrel::MSG_KEY_NOT_FOUND;
    return zentrel::MSG_NONE;
}

// The first record of the file with this identifier.
const zentrel::key_file_record& first_with_id(const zentrel::key_file& parsed, const std::uint8_t* id) {
    for (const zentrel::key_file_record& record : parsed.records) {
        if (std::memcmp(record.id, id, 16) == 0) return record;
    }
    std::abort();
}

void check_parse(const std::vector<std::uint8_t>& file) {
    zentrel::key_file parsed;
    const message_id message = zentrel::parse_key_file(file.data(), file.size(), parsed);
    require(message == expect_parse(file));
    if (message != zentrel::MSG_NONE) return;

    require(parsed.version == zentrel::load_le16(file.data() + 16));
    require(std::memcmp(parsed.file_id, file.data() + zentrel::key_file_id_offset, 16) == 0);
    require(parsed.records.size() == (file.size() - zentrel::key_file_records_offset) / key_record_size);
    std::vector<std::uint8_t> expected = file;
    std::memset(expected.data() + 18, 0, zentrel::key_file_id_offset - 18);
    std::memset(expected.data() + zentrel::key_file_id_offset + 16, 0,
                zentrel::key_file_records_offset - zentrel::key_file_id_offset - 16);
    require(zentrel::serialize_key_file(parsed) == expected);

    // The extractor finds what the packer would make a parcel with.
    for (std::size_t i = 0; i < parsed.records.size() && i < cross_checked_records; ++i) {
        zentrel::memory_source source(file);
        std::uint8_t key_data[key_record_data_size];
        const message_id found = zentrel::find_key_record(source, parsed.file_id, parsed.records[i].id, key_data);
        require(found == zentrel::MSG_NONE);
        require(std::memcmp(key_data, first_with_id(parsed, parsed.records[i].id).data, key_record_data_size) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 32) return 0;
    const std::uint8_t* key_id = data;
    const std::uint8_t* file_id = data + 16;
    const std::vector<std::uint8_t> file(data + 32, data + size);
    check_lookup(file, file_id, key_id);
    check_parse(file);
    return 0;
}
