#include "core/extract/extraction_rules.h"

#include <cstring>
#include <vector>

#include "core/base/errors.h"
#include "core/extract/target_names.h"
#include "core/extract/target_paths.h"
#include "core/objects/object_tags.h"
#include "core/objects/uninstall_log_format.h"

namespace zentrel {

namespace {

constexpr char16_t uninstaller_name[] = u"ztuns.exe";
constexpr char16_t windows_prefix[] = u"Windows|";
constexpr char16_t log_extension[] = u".asu";
constexpr char16_t link_extension[] = u".lnk";
constexpr std::int32_t invalid_name = 123;  // ERROR_INVALID_NAME
constexpr std::int32_t access_denied = 5;   // ERROR_ACCESS_DENIED

// Refuses a stored name before anything is made for its object.
void require_acceptable(name_fault fault) {
    if (fault != name_fault::none) throw sys_error{invalid_name};
}

// Copies a parcel string into a path buffer; the parser never delivers more than
// max_string_units code units.
void copy_path(const char16_t* text, std::size_t length, char16_t (&path)[path_buffer_units]) {
    if (length >= path_buffer_units) fail(MSG_CORRUPTED_DATA);
    std::memcpy(path, text, length * sizeof(char16_t));
    path[length] = 0;
}

void copy_path(const std::u16string& text, char16_t (&path)[path_buffer_units]) {
    copy_path(text.c_str(), text.size(), path);
}

}  // namespace

extraction_rules::extraction_rules(file_system& files, extraction_host& host, extraction_counts& counts)
    : files_(files), host_(host), counts_(counts), output_(files), log_(files) {}

extraction_rules::~extraction_rules() = default;

void extraction_rules::object_started(std::uint32_t tag) {
    if (host_.cancel_requested()) fail(MSG_OPERATION_ABORTED);
    if (needs_target_directory(tag)) host_.prepare_target_directory();
}

void extraction_rules::make_parents(const std::u16string& path) {
    // The files of a directory come one after the other: their parent is looked for once. The
    // run never removes what it made, so a parent found or made stays.
    std::u16string parent = parent_directory_of(path);
    if (!parent.empty() && parent == known_parent_) return;
    create_parent_directories(files_, path, [this](const std::u16string& made) {
        ++counts_.directories_created;
        if (uninstall_enabled_) log_entry(uninstall_entry_directory, uninstall_directory_value, made);
    });
    known_parent_.swap(parent);
}

// The path, without one trailing backslash, names a directory.
bool extraction_rules::is_directory(const char16_t* path) {
    std::u16string bare(path);
    if (!bare.empty() && bare.back() == u'\\') bare.pop_back();
    return files_.find(bare.c_str()) == entry_kind::directory;
}

void extraction_rules::set_attributes(const char16_t* path, std::uint32_t attributes) {
    try {
        files_.set_attributes(path, attributes);
    } catch (const sys_error& error) {
        throw fatal_failure{MSG_CANT_SET_ATTRIBUTES, true, error.code};
    }
}

void extraction_rules::directory(std::uint32_t attributes, const char16_t* path, std::size_t length) {
    require_acceptable(check_parcel_path(std::u16string(path, length), &system_id_table(), &shell_id_table()));
    copy_path(path, length, directory_path_);
    host_.expand_ids(id_table::system, directory_path_);
    host_.expand_ids(id_table::shell, directory_path_);
    make_parents(directory_path_);
    if (is_directory(directory_path_)) return;
    files_.create_directory(directory_path_);
    set_attributes(directory_path_, attributes);
    ++counts_.directories_created;
    if (uninstall_enabled_) log_entry(uninstall_entry_directory, uninstall_directory_value, directory_path_);
}

// Asks about an existing file unless the last answer was for all; true when it is replaced.
bool extraction_rules::replace_existing(const std::u16string& name) {
    if (apply_to_all_) return replace_;
    switch (host_.ask_overwrite(name)) {
    case overwrite_answer::replace:
        replace_ = true;
        break;
    case overwrite_answer::replace_all:
        replace_ = true;
        apply_to_all_ = true;
        break;
    case overwrite_answer::skip:
        replace_ = false;
        break;
    case overwrite_answer::skip_all:
    case overwrite_answer::cancel:
        replace_ = false;
        apply_to_all_ = true;
        break;
    }
    return replace_;
}

bool extraction_rules::begin_file(std::uint32_t tag, std::uint32_t attributes, const file_times& times,
                                  const char16_t* path, std::size_t length) {
    attributes_ = attributes;
    times_ = times;
    writing_uninstaller_ = false;
    require_acceptable(check_parcel_path(std::u16string(path, length), &system_id_table(), nullptr));
    copy_path(path, length, current_path_);
    host_.expand_ids(id_table::system, current_path_);
    const std::u16string name = file_name_of(current_path_);
    // A path that ends in a separator names a directory, not a file: nothing can be made of
    // it (its data would end up under a name the system refuses).
    if (name.empty()) throw sys_error{invalid_name};
    host_.show_file_name(name);
    const entry_kind existing = files_.find(current_path_);
    const bool exists = existing != entry_kind::none;
    if (tag == TAG_FILE_ASK && exists && !replace_existing(name)) return false;
    // A directory of that name cannot be replaced by a file: refused before its data is read.
    if (existing == entry_kind::directory) throw sys_error{access_denied};
    make_parents(current_path_);
    output_.open(current_path_, true, path_buffer_units - 1);
    ++counts_.files_decrypted;
    return true;
}

void extraction_rules::write_file_data(const std::uint8_t* data, std::size_t length) {
    if (!output_.is_open()) fail(MSG_OBJECT_PROCESSING_ERROR);
    output_.write(data, length);
    counts_.bytes_written += static_cast<std::uint32_t>(length);
}

// "Windows|" and a file name, expanded; a name too long for a path buffer is refused.
void extraction_rules::expand_windows_path(const std::u16string& file_name, path_buffer& path) {
    copy_path(windows_prefix + file_name, path);
    host_.expand_ids(id_table::system, path);
}

// The uninstaller replaces any earlier one without asking; it is not counted as a file, but
// its bytes are.
void extraction_rules::begin_uninstaller(std::uint32_t attributes, const file_times& times, const char16_t* name,
                                         std::size_t length) {
    attributes_ = attributes;
    times_ = times;
    writing_uninstaller_ = true;
    if (length >= path_buffer_units) fail(MSG_CORRUPTED_DATA);
    require_acceptable(check_single_name(std::u16string(name, length)));
    uninstall_name_.assign(name, length);
    expand_windows_path(uninstaller_name, uninstaller_path_);
    std::memcpy(current_path_, uninstaller_path_, sizeof current_path_);
    output_.open(current_path_, true, path_buffer_units - 1);
}

void extraction_rules::finish_file(bool written) {
    if (written) {
        if (!output_.is_open()) fail(MSG_OBJECT_PROCESSING_ERROR);
        output_.set_times(times_);
        output_.close();
        if (attributes_ != new_file_attributes) set_attributes(output_.temporary_path().c_str(), attributes_);
        output_.move_over_target();
    }
    if (writing_uninstaller_) {
        finish_uninstaller();
        return;
    }
    if (uninstall_enabled_) log_entry(uninstall_entry_file, uninstall_file_value, current_path_);
}

// From here on the extraction is logged; the first log of this name registers the uninstaller.
void extraction_rules::finish_uninstaller() {
    writing_uninstaller_ = false;
    uninstall_enabled_ = true;
    expand_windows_path(uninstall_name_ + log_extension, log_path_);
    const bool existed = files_.find(log_path_) != entry_kind::none;
    log_.open(log_path_, false, path_buffer_units - 1);
    log_checksum_ = uninstall_checksum_preset;
    const std::vector<std::uint8_t> header = uninstall_log_header(uninstall_name_.c_str(), uninstall_name_.size());
    write_log(header.data(), header.size());
    if (!existed) host_.run_uninstaller_registration(uninstaller_path_);
}

void extraction_rules::write_log(const std::uint8_t* data, std::size_t length) {
    log_.write(data, length);
    log_checksum_ = update_uninstall_checksum(log_checksum_, data, length);
}

void extraction_rules::log_entry(std::uint32_t type, std::uint32_t value, const std::u16string& path) {
    if (!log_.is_open()) return;
    const std::vector<std::uint8_t> entry = uninstall_log_entry(type, value, path.c_str(), path.size());
    write_log(entry.data(), entry.size());
}

void extraction_rules::complete_uninstall_registration() {
    if (!uninstall_enabled_) return;
    if (log_.is_open()) {
        const std::vector<std::uint8_t> trailer = uninstall_log_trailer(log_checksum_);
        log_.write(trailer.data(), trailer.size());
        log_.move_over_target();
    }
    host_.register_uninstall(uninstall_name_, uninstaller_path_, log_path_);
}

// Five strings: the link path takes the shell IDs, the target and the icon file the system
// IDs; arguments and description are taken as they are. The link is made after the last.
void extraction_rules::shortcut_field(unsigned index, const char16_t* text, std::size_t length) {
    if (index < 1 || index > 5) fail(MSG_OBJECT_PROCESSING_ERROR);
    path_buffer& field = shortcut_[index - 1];
    if (index == 1) require_acceptable(check_parcel_path(std::u16string(text, length), &shell_id_table(), nullptr));
    copy_path(text, length, field);
    if (index == 1) host_.expand_ids(id_table::shell, field);
    if (index == 2 || index == 5) host_.expand_ids(id_table::system, field);
    if (index == 5) finish_shortcut();
}

void extraction_rules::finish_shortcut() {
    const shortcut_fields shortcut{shortcut_[0], shortcut_[1], shortcut_[2], shortcut_[3], shortcut_[4]};
    make_parents(shortcut.link);
    host_.create_shortcut(shortcut);
    if (uninstall_enabled_) log_entry(uninstall_entry_file, uninstall_file_value, shortcut.link + link_extension);
}

void extraction_rules::colour_background(std::uint32_t first, std::uint32_t second, std::uint32_t gradient) {
    host_.colour_background(first, second, gradient);
}

void extraction_rules::begin_picture(const picture_object& picture) { host_.begin_picture(picture); }

void extraction_rules::write_picture_data(const std::uint8_t* data, std::size_t length) {
    host_.write_picture_data(data, length);
}

void extraction_rules::finish_picture() { host_.finish_picture(); }

void extraction_rules::comment(const char16_t* text, std::size_t length) { host_.show_comment(text, length); }

}  // namespace zentrel
