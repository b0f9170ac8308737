// What happens to each object of the stream when a parcel is extracted, whatever the
// platform: directories and files with their attributes and times, the answers of the
// overwrite prompt, the counts the summary shows, the uninstaller and the log of what the
// extraction created. The file system and the program's host (extraction_host.h) carry it
// out; the objects only a Windows desktop can carry out go to the host as they come.
//
// Directory: both ID tables are expanded; missing parents are made; a directory that exists
//   already is left alone (not counted, not logged); otherwise it is made, its attributes
//   are set, it is counted and logged.
// File (TAG_FILE_ASK, TAG_FILE_REPLACE): the system IDs are expanded (the shell IDs are not
//   file locations); the host shows the name; an existing TAG_FILE_ASK file is replaced only
//   when the overwrite answers say so (Replace, Replace All; "all" answers hold for later
//   files without asking); otherwise the missing parents are made and the file is written
//   under a temporary name beside it (replacement_file.h), and counted. When its data is
//   complete its times are set, it is closed, its attributes are set (after the close, so that
//   a read-only file can still be stamped), and only then is it moved over the target: a run
//   that fails or is cancelled midway leaves an existing file untouched and no half-written
//   one. Written and skipped files alike are logged.
// Uninstall record: the uninstaller goes to "Windows|ztuns.exe" (always replaced, not
//   counted, its bytes counted; written and moved into place like a file); when it is
//   complete the log "Windows|<name>.asu" is begun under a temporary name with its header,
//   the host runs the uninstaller's registration when that log did not exist, and from then
//   on every directory, file and shortcut made is logged. After the stream,
//   complete_uninstall_registration closes the log with its checksum, moves it into place and
//   has the host register the installation.
// Cancel: the host is asked before each object; a cancel requested stops the run with
// MSG_OPERATION_ABORTED before anything of that object is done.
// Shortcut: the link takes the shell IDs, target and icon file the system IDs; the link's
//   missing parents are made, the host creates it, and it is logged with ".lnk".
// Stored names are checked (target_names.h) before anything is made for their object: the
// paths of directories and files, a shortcut's link path and the uninstall name; a refused
// name raises sys_error ERROR_INVALID_NAME (123).
// Attributes the system refuses end the run with MSG_CANT_SET_ATTRIBUTES and the system's
// text; every other failure of the file system raises its sys_error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/extract/extraction_host.h"
#include "core/extract/file_system.h"
#include "core/extract/replacement_file.h"
#include "core/objects/directory_id_table.h"
#include "core/objects/object_handler.h"

namespace zentrel {

// The figures of the summary. They start at 0 with the process and only grow.
struct extraction_counts {
    std::uint32_t directories_created = 0;  // also those made for the target directory
    std::uint32_t files_decrypted = 0;      // files opened for writing, not skipped ones
    std::uint32_t bytes_written = 0;        // decompressed bytes of files and the uninstaller; wraps
};

class extraction_rules : public object_handler {
public:
    extraction_rules(file_system& files, extraction_host& host, extraction_counts& counts);
    ~extraction_rules() override;
    extraction_rules(const extraction_rules&) = delete;
    extraction_rules& operator=(const extraction_rules&) = delete;

    void object_started(std::uint32_t tag) override;
    bool uninstall_enabled() const override { return uninstall_enabled_; }
    void directory(std::uint32_t attributes, const char16_t* path, std::size_t length) override;
    bool begin_file(std::uint32_t tag, std::uint32_t attributes, const file_times& times, const char16_t* path,
                    std::size_t length) override;
    void begin_uninstaller(std::uint32_t attributes, const file_times& times, const char16_t* name,
                           std::size_t length) override;
    void write_file_data(const std::uint8_t* data, std::size_t length) override;
    void finish_file(bool written) override;
    void shortcut_field(unsigned index, const char16_t* text, std::size_t length) override;
    void colour_background(std::uint32_t first, std::uint32_t second, std::uint32_t gradient) override;
    void begin_picture(const picture_object& picture) override;
    void write_picture_data(const std::uint8_t* data, std::size_t length) override;
    void finish_picture() override;
    void comment(const char16_t* text, std::size_t length) override;

    // After the object stream ended between objects: when an uninstall record came, closes
    // the log with its checksum and has the host register the installation.
    void complete_uninstall_registration();

private:
    using path_buffer = char16_t[path_buffer_units];

    void make_parents(const std::u16string& path);
    bool is_directory(const char16_t* path);
    void set_attributes(const char16_t* path, std::uint32_t attributes);
    bool replace_existing(const std::u16string& name);
    void expand_windows_path(const std::u16string& file_name, path_buffer& path);
    void finish_uninstaller();
    void finish_shortcut();
    void log_entry(std::uint32_t type, std::uint32_t value, const std::u16string& path);
    void write_log(const std::uint8_t* data, std::size_t length);

    file_system& files_;
    extraction_host& host_;
    extraction_counts& counts_;

    path_buffer directory_path_{};
    // The directory that the last path's parents ended in, known to exist.
    std::u16string known_parent_;
    // The current file or uninstaller: its full path after ID expansion, attributes, times.
    path_buffer current_path_{};
    std::uint32_t attributes_ = 0;
    file_times times_{};
    replacement_file output_;
    bool writing_uninstaller_ = false;
    // The overwrite prompt's last answer, and whether it holds for all later files.
    bool replace_ = false;
    bool apply_to_all_ = false;
    // The shortcut being read: link, target, arguments, description, icon file.
    path_buffer shortcut_[5]{};

    // The uninstall registration: from the record's completion on, everything made is logged.
    bool uninstall_enabled_ = false;
    std::u16string uninstall_name_;
    path_buffer uninstaller_path_{};
    path_buffer log_path_{};
    replacement_file log_;
    std::uint32_t log_checksum_ = 0;
};

}  // namespace zentrel
