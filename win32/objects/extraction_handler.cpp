#include "win32/objects/extraction_handler.h"

#include <cstring>
#include <string>

#include "core/base/errors.h"
#include "win32/run/fatal_error.h"
#include "win32/platform/os_platform.h"
#include "win32/run/run_state.h"
#include "win32/platform/sys_file.h"
#include "win32/platform/text_conversion.h"
#include "win32/platform/directory_ids.h"
#include "win32/platform/path_functions.h"
#include "win32/objects/picture_objects.h"
#include "win32/objects/uninstall_registration.h"
#include "win32/platform/shell_link.h"
#include "win32/platform/wide_string.h"
#include "win32/dialogs/comment_viewer.h"
#include "win32/dialogs/overwrite_prompt.h"
#include "win32/dialogs/progress_dialog.h"
#include "win32/dialogs/target_directory.h"

namespace zentrel {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 code units");

// Normal attributes plus the sequential-scan hint: file data is written front to back once.
constexpr DWORD output_flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;

FILETIME to_file_time(std::uint64_t value) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
}

// Copies a parcel string into a path buffer; the parser never delivers more than
// max_string_units code units.
void copy_path(const char16_t* text, std::size_t length, wchar_t (&path)[path_buffer_size]) {
    if (length >= path_buffer_size) fail(MSG_CORRUPTED_DATA);
    std::memcpy(path, text, length * sizeof(char16_t));
    path[length] = 0;
}

void set_attributes(const wchar_t* path, std::uint32_t attributes) {
    if (!SetFileAttributesA(wide_to_ansi(path).c_str(), attributes)) fatal_error(MSG_CANT_SET_ATTRIBUTES, true);
}

void create_directory(const wchar_t* path) {
    BOOL created = is_nt_platform() ? CreateDirectoryW(path, nullptr)
                                    : CreateDirectoryA(wide_to_ansi(path).c_str(), nullptr);
    if (!created) throw sys_error{static_cast<std::int32_t>(GetLastError())};
}

// The file's name with its extension, as the overwrite prompt and the progress dialog show it.
wide_string file_name_of(const wchar_t* path) {
    wide_string name;
    wide_string extension;
    split_path(path, nullptr, nullptr, &name, &extension);
    name.append(extension);
    return name;
}

class extraction : public object_handler {
public:
    void ask_target_directory() override { zentrel::ask_target_directory(); }
    bool uninstall_enabled() const override { return zentrel::uninstall_enabled; }

    void directory(std::uint32_t attributes, const char16_t* path, std::size_t length) override;
    bool begin_file(std::uint32_t tag, std::uint32_t attributes, const file_times& times, const char16_t* path,
                    std::size_t length) override;
    void write_file_data(const std::uint8_t* data, std::size_t length) override;
    void finish_file(bool written) override;

    void begin_uninstaller(std::uint32_t attributes, const file_times& times, const char16_t* name,
                           std::size_t length) override;

    // Shortcuts, screen pictures and comments.
    void shortcut_field(unsigned index, const char16_t* text, std::size_t length) override;
    void colour_background(std::uint32_t first, std::uint32_t second, std::uint32_t gradient) override {
        show_colour_object(first, second, gradient);
    }
    void begin_picture(const picture_object& picture) override { begin_picture_object(picture); }
    void write_picture_data(const std::uint8_t* data, std::size_t length) override {
        write_picture_object(data, length);
    }
    void finish_picture() override { finish_picture_object(); }
    void comment(const char16_t* text, std::size_t length) override;

    void reset_answers() {
        replace_ = false;
        apply_to_all_ = false;
    }

private:
    // Asks about an existing TAG_FILE_ASK file unless the last answer was for all; true when
    // it is to be replaced.
    bool replace_existing(const wchar_t* path);
    void finish_uninstaller();
    void finish_shortcut();

    wchar_t directory_path_[path_buffer_size]{};
    // The current file: its full path after directory-ID expansion, attributes and times.
    wchar_t current_path_[path_buffer_size]{};
    std::uint32_t attributes_ = 0;
    file_times times_{};
    sys_file output_;
    // The current output is the uninstaller, not a file object.
    bool uninstaller_ = false;
    // The overwrite prompt's last answer, and whether it holds for all later files.
    bool replace_ = false;
    bool apply_to_all_ = false;
    // The shortcut being read, ANSI: link path (without ".lnk"), target, arguments,
    // description, icon file.
    char shortcut_fields_[5][path_buffer_size]{};
};

// Expands both ID tables, makes the missing parents and the directory itself. A directory
// that exists already is left as it is and not counted.
void extraction::directory(std::uint32_t attributes, const char16_t* path, std::size_t length) {
    copy_path(path, length, directory_path_);
    expand_system_ids(directory_path_);
    expand_shell_ids(directory_path_);
    create_parent_directories(directory_path_);
    if (directory_exists(directory_path_)) return;
    create_directory(directory_path_);
    set_attributes(directory_path_, attributes);
    ++directories_created;
    if (zentrel::uninstall_enabled) log_directory(directory_path_);
}

bool extraction::replace_existing(const wchar_t* path) {
    if (!apply_to_all_) {
        replace_ = false;
        wide_string name = file_name_of(path);
        ask_overwrite(name.c_str(), replace_, apply_to_all_);
    }
    return replace_;
}

// Expands the system IDs only (shell IDs are not file locations), decides about an existing
// file and opens the output file, making its missing parents.
bool extraction::begin_file(std::uint32_t tag, std::uint32_t attributes, const file_times& times,
                            const char16_t* path, std::size_t length) {
    attributes_ = attributes;
    times_ = times;
    uninstaller_ = false;
    copy_path(path, length, current_path_);
    expand_system_ids(current_path_);
    if (progress != nullptr) progress->set_file_text(wide_to_ansi(file_name_of(current_path_).c_str()).c_str());
    bool exists = path_exists(current_path_);
    if (tag == TAG_FILE_ASK && exists && !replace_existing(current_path_)) return false;
    create_parent_directories(current_path_);
    output_.open(current_path_, GENERIC_WRITE, FILE_SHARE_READ, exists ? TRUNCATE_EXISTING : CREATE_NEW,
                 output_flags);
    ++files_decrypted;
    return true;
}

void extraction::write_file_data(const std::uint8_t* data, std::size_t length) {
    output_.write(data, static_cast<std::uint32_t>(length));
    bytes_written += static_cast<std::uint32_t>(length);
}

// The uninstaller replaces any earlier one without asking; it is not counted as a file, but
// its bytes are.
void extraction::begin_uninstaller(std::uint32_t attributes, const file_times& times, const char16_t* name,
                                   std::size_t length) {
    attributes_ = attributes;
    times_ = times;
    uninstaller_ = true;
    zentrel::begin_uninstaller(name, length, output_, current_path_);
}

// Stamps and closes a written file, then sets its attributes (after the close, so that a
// read-only file can still be stamped). A skipped file is left as it was, but is logged for
// the uninstaller like a written one.
void extraction::finish_file(bool written) {
    if (written) {
        FILETIME creation = to_file_time(times_.creation);
        FILETIME last_access = to_file_time(times_.last_access);
        FILETIME last_write = to_file_time(times_.last_write);
        output_.set_times(&creation, &last_access, &last_write);
        output_.close();
        set_attributes(current_path_, attributes_);
    }
    if (uninstaller_) {
        finish_uninstaller();
        return;
    }
    if (zentrel::uninstall_enabled) log_file(current_path_);
}

// From here on the extraction is logged; the first log of this name registers the uninstaller.
void extraction::finish_uninstaller() {
    uninstaller_ = false;
    zentrel::uninstall_enabled = true;
    start_uninstall_log();
}

// Stores a string's ANSI form in a path-sized buffer; a form that does not fit (a multi-byte
// code page can make it longer than the string) is refused as too long a file name.
void store_ansi(const wchar_t* text, char (&field)[path_buffer_size]) {
    std::string ansi = wide_to_ansi(text);
    if (ansi.size() >= path_buffer_size) throw sys_error{ERROR_FILENAME_EXCED_RANGE};
    std::memcpy(field, ansi.c_str(), ansi.size() + 1);
}

// Five strings: the link path takes the shell IDs, the target and the icon file the system
// IDs; arguments and description are stored as they are. The link is written after the last.
void extraction::shortcut_field(unsigned index, const char16_t* text, std::size_t length) {
    if (index < 1 || index > 5) fail(MSG_OBJECT_PROCESSING_ERROR);
    wchar_t value[path_buffer_size];
    copy_path(text, length, value);
    if (index == 1) expand_shell_ids(value);
    if (index == 2 || index == 5) expand_system_ids(value);
    store_ansi(value, shortcut_fields_[index - 1]);
    if (index == 5) finish_shortcut();
}

void extraction::finish_shortcut() {
    const char* link_path = shortcut_fields_[0];
    std::wstring wide_link = ansi_to_wide(link_path);
    create_parent_directories(wide_link.c_str());
    create_shortcut(link_path, shortcut_fields_[1], shortcut_fields_[3], shortcut_fields_[2], shortcut_fields_[4]);
    if (zentrel::uninstall_enabled) log_file((wide_link + L".lnk").c_str());
}

// The progress dialog's window (on its own thread) is hidden while a comment is shown, so
// that it does not cover the comment; without a progress dialog (/q) there is nothing to hide.
void set_progress_visible(bool visible) {
    if (progress == nullptr) return;
    HWND window = progress->window();
    if (window != nullptr) ShowWindow(window, visible ? SW_SHOW : SW_HIDE);
}

// The user must accept a comment object before extraction goes on; Cancel ends the process
// at once with exit code 0 and without a message, keeping what was written before.
void extraction::comment(const char16_t* text, std::size_t) {
    set_progress_visible(false);
    const bool accepted = show_comment(as_wide(text));
    set_progress_visible(true);
    if (!accepted) {
        release_picture_files();
        ExitProcess(0);
    }
}

extraction& the_extraction() {
    static extraction handler;
    return handler;
}

}  // namespace

object_handler& extraction_handler() { return the_extraction(); }

void reset_overwrite_answers() { the_extraction().reset_answers(); }

}  // namespace zentrel
