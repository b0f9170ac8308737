#include "core/extract/replacement_file.h"

#include "core/base/errors.h"
#include "core/extract/target_paths.h"

namespace zentrel {

namespace {

constexpr std::int32_t access_denied = 5;           // ERROR_ACCESS_DENIED
constexpr std::int32_t file_exists = 80;            // ERROR_FILE_EXISTS
constexpr std::int32_t already_exists = 183;        // ERROR_ALREADY_EXISTS
constexpr std::int32_t name_too_long = 206;         // ERROR_FILENAME_EXCED_RANGE
constexpr std::uint32_t normal_attribute = 0x80;    // FILE_ATTRIBUTE_NORMAL
constexpr unsigned name_attempts = 4096;

// "~ZT" and the number in hexadecimal, at most digits digits (fewer for small numbers).
std::u16string temporary_name(unsigned number, std::size_t digits) {
    static const char16_t hex[] = u"0123456789abcdef";
    std::u16string text;
    do {
        text.insert(text.begin(), hex[number % 16]);
        number /= 16;
    } while (number != 0 && text.size() < digits);
    return u"~ZT" + text;
}

}  // namespace

void replacement_file::open(const std::u16string& target, bool shared_for_reading, std::size_t max_units) {
    discard();
    const path_parts parts = split_target_path(target);
    const std::u16string directory = target.substr(0, parts.drive + parts.directory);
    if (directory.size() + 4 > max_units) throw sys_error{name_too_long};
    const std::size_t digits = max_units - directory.size() - 3 < 8 ? max_units - directory.size() - 3 : 8;
    std::u16string target_copy = target;
    for (unsigned attempt = 0; attempt < name_attempts; ++attempt) {
        // The name is kept before the file exists (a swap allocates nothing), so that a
        // failure from here on always finds the file to remove. Creating the file new is the
        // look: it fails for a name that is taken, whoever took it.
        std::u16string candidate = directory + temporary_name(attempt, digits);
        temporary_.swap(candidate);
        try {
            file_ = files_.open_for_writing(temporary_.c_str(), create_mode::create_new, shared_for_reading);
        } catch (const sys_error& error) {
            temporary_.swap(candidate);
            if (name_is_taken(error.code, candidate)) continue;
            throw;
        } catch (...) {
            // The file may exist: remove it on the way out.
            discard();
            throw;
        }
        target_.swap(target_copy);
        return;
    }
    throw sys_error{file_exists};
}

// A creation failed because the name is taken: by a file (the system says so), or by a
// directory (some systems deny access to it instead).
bool replacement_file::name_is_taken(std::int32_t code, const std::u16string& path) {
    if (code == file_exists || code == already_exists) return true;
    return code == access_denied && files_.find(path.c_str()) != entry_kind::none;
}

void replacement_file::write(const std::uint8_t* data, std::size_t length) {
    if (!file_) throw sys_error{SYS_INVALID_HANDLE};
    file_->write(data, length);
}

void replacement_file::set_times(const file_times& times) {
    if (!file_) throw sys_error{SYS_INVALID_HANDLE};
    file_->set_times(times);
}

void replacement_file::close() {
    if (!file_) return;
    file_->close();
    file_.reset();
}

void replacement_file::move_over_target() {
    close();
    files_.rename(temporary_.c_str(), target_.c_str());
    temporary_.clear();
    target_.clear();
}

void replacement_file::discard() noexcept {
    file_.reset();  // closes without raising
    if (temporary_.empty()) return;
    try {
        files_.set_attributes(temporary_.c_str(), normal_attribute);
    } catch (...) {
        // A file that keeps its attributes may still go.
    }
    try {
        files_.remove(temporary_.c_str());
    } catch (...) {
        // Nothing more can be done for it while the run ends.
    }
    temporary_.clear();
    target_.clear();
}

}  // namespace zentrel
