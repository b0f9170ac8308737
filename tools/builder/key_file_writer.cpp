#include "key_file_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

#include "core/crypto/key_source.h"
#include "core/base/byte_order.h"
#include "core/base/secure_wipe.h"

namespace zentrel {
namespace {

// The version follows the 16-byte type id.
constexpr std::size_t version_offset = 16;

bool equal_id(const std::uint8_t* a, const std::uint8_t* b) {
    return std::memcmp(a, b, 16) == 0;
}

bool is_reserved_key_id(const std::uint8_t id[16]) {
    return equal_id(id, password_key_id) || equal_id(id, raw_key_id) || equal_id(id, invalid_key_id);
}

bool id_taken(const std::vector<key_file_record>& records, const std::uint8_t id[16]) {
    for (const key_file_record& record : records) {
        if (equal_id(record.id, id)) return true;
    }
    return false;
}

// A record identifier that a parcel's key_id can name: not reserved, not used before.
void draw_record_id(const std::vector<key_file_record>& records, const random_fill& random, std::uint8_t id[16]) {
    // Redraws until the id is neither reserved nor used by an earlier record, so record ids in a
    // generated file are distinct.
    do {
        random(id, 16);
    } while (is_reserved_key_id(id) || id_taken(records, id));
}

std::runtime_error file_error(const char* what, const std::filesystem::path& path) {
    // errno is read before the message is built, which could change it. Callers zero it
    // beforehand, so a stale code is not reported.
    const int code = errno;
    std::string text = std::string(what) + " " + path.string();
    if (code != 0) text += ": " + std::generic_category().message(code);
    return std::runtime_error(text);
}

}  // namespace

void system_random_fill(std::uint8_t* data, std::size_t length) {
    std::random_device device;
    std::size_t i = 0;
    while (i < length) {
        // Each call yields 32 bits, taken low byte first. Example: length 6 uses two words, and
        // the top two bytes of the second are dropped.
        std::uint32_t word = device();
        for (int b = 0; b < 4 && i < length; ++b, ++i) {
            data[i] = static_cast<std::uint8_t>(word >> (8 * b));
        }
        secure_wipe(&word, sizeof word);
    }
}

key_file::~key_file() {
    // Wipes the record bytes before the vector frees its memory.
    if (!records.empty()) secure_wipe(records.data(), records.size() * sizeof(key_file_record));
}

key_file generate_key_file(std::uint32_t record_count, const random_fill& random) {
    // A count of 0 is refused as well as one above max_key_file_records.
    if (record_count == 0 || record_count > max_key_file_records) {
        throw std::invalid_argument("key file record count out of range");
    }
    key_file file;
    random(file.file_id, sizeof file.file_id);
    file.records.reserve(record_count);
    for (std::uint32_t i = 0; i < record_count; ++i) {
        key_file_record record;
        draw_record_id(file.records, random, record.id);
        random(record.data, sizeof record.data);
        file.records.push_back(record);
        // push_back copied the record, so the local copy is wiped.
        secure_wipe(&record, sizeof record);
    }
    return file;
}

std::vector<std::uint8_t> serialize_key_file(const key_file& file) {
    std::vector<std::uint8_t> bytes(key_file_records_offset + file.records.size() * key_record_size, 0);
    std::copy(key_file_type_id, key_file_type_id + 16, bytes.begin());
    store_le16(bytes.data() + version_offset, file.version);
    std::copy(file.file_id, file.file_id + 16, bytes.begin() + key_file_id_offset);
    std::uint8_t* out = bytes.data() + key_file_records_offset;
    for (const key_file_record& record : file.records) {
        std::memcpy(out, record.id, key_record_id_size);
        std::memcpy(out + key_record_id_size, record.data, key_record_data_size);
        out += key_record_size;
    }
    return bytes;
}

message_id parse_key_file(const std::uint8_t* data, std::size_t length, key_file& file) {
    // Shorter than the header, or a wrong type id, means this is not a key file.
    if (length < key_file_records_offset || !equal_id(data, key_file_type_id)) return MSG_INVALID_KEY_FILE;
    const std::uint16_t version = load_le16(data + version_offset);
    if (version > key_file_max_version) return MSG_INVALID_KEY_FILE_VERSION;
    const std::size_t record_bytes = length - key_file_records_offset;
    // A valid header with no records, or with a partial record, gives MSG_KEY_NOT_FOUND rather
    // than an invalid-file message.
    if (record_bytes == 0 || record_bytes % key_record_size != 0) return MSG_KEY_NOT_FOUND;

    // The output file is touched only after every check passed, so an error return leaves it
    // unchanged.
    file.version = version;
    std::memcpy(file.file_id, data + key_file_id_offset, 16);
    file.records.resize(record_bytes / key_record_size);
    const std::uint8_t* in = data + key_file_records_offset;
    for (key_file_record& record : file.records) {
        std::memcpy(record.id, in, key_record_id_size);
        std::memcpy(record.data, in + key_record_id_size, key_record_data_size);
        in += key_record_size;
    }
    return MSG_NONE;
}

void write_key_file(const std::filesystem::path& path, const key_file& file) {
    std::vector<std::uint8_t> bytes = serialize_key_file(file);
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        secure_wipe(bytes.data(), bytes.size());
        throw file_error("cannot create", path);
    }
    // Before the key material goes in: only the owner may read the file.
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace, ignored);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // close() flushes. The stream state is checked only after the wipe, so the bytes are wiped on
    // failure too.
    out.close();
    secure_wipe(bytes.data(), bytes.size());
    if (!out) throw file_error("cannot write", path);
}

message_id read_key_file(const std::filesystem::path& path, key_file& file) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw file_error("cannot open", path);
    // Far larger than any key file this writer makes: not read into memory.
    std::error_code size_error;
    // If the size cannot be found, the check is skipped and the file is read anyway.
    const std::uintmax_t size = std::filesystem::file_size(path, size_error);
    if (!size_error && size > key_file_records_offset + std::uintmax_t{max_key_file_records} * key_record_size) {
        return MSG_INVALID_KEY_FILE;
    }
    // The extra parentheses stop this from parsing as a function declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only a hard read error throws; reaching the end of the file is expected.
    if (in.bad()) {
        secure_wipe(bytes.data(), bytes.size());
        throw file_error("cannot read", path);
    }
    const message_id result = parse_key_file(bytes.data(), bytes.size(), file);
    secure_wipe(bytes.data(), bytes.size());
    return result;
}

// The key material is the first 7 bytes of the record data, zero-padded to 16, matching the 7
// bytes that encryption_stream takes.
void key_record_material(const key_file_record& record, std::uint8_t out[16]) {
    std::memset(out, 0, 16);
    std::memcpy(out, record.data, 7);
}

}  // namespace zentrel
