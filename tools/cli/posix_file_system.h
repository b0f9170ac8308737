// The extraction rules' file system on Linux, confined to one directory (the root): every
// path the rules give is taken as a path below the root, and nothing is ever made, changed
// or removed outside it.
//
// Paths as the rules give them (Windows paths after directory-ID expansion) map to host
// paths below the root like this:
//   - '\' and '/' separate components; leading, doubled and trailing separators are dropped,
//     so "\x" and "x" are the same place; the empty path is the root itself;
//   - a drive at the start ("C:") becomes a first component of its letter in upper case
//     ("C:\x" and "c:x" are both root/C/x);
//   - "." and ".." components, and names with '*' or '?', are refused (ERROR_INVALID_NAME)
//     before the system sees them;
//   - components go to the system in UTF-8 (an unpaired surrogate as U+FFFD).
//
// Symbolic links are never followed below the root. Every operation opens the directories
// of its path one component at a time from the root's descriptor (openat with O_NOFOLLOW and
// O_DIRECTORY) and then acts on the last component relative to the last directory, with the
// calls that do not follow a link there (mkdirat, openat O_NOFOLLOW, unlinkat, renameat,
// fstatat AT_SYMLINK_NOFOLLOW). A link met on the way fails the operation with
// ERROR_ACCESS_DENIED and a reason that names it; a link as the last component is a file to
// find and rename over (which replaces the link, never what it points to). There is no check
// followed by a use, so a link planted while the extraction runs cannot redirect a write.
//
// Where POSIX differs from Windows:
//   - names compare with their case, as the host file system does;
//   - attributes: read-only is a file without write bits; every other file has the mode of a
//     new file (0666 less the umask); hidden, system and archive are not kept. Directories
//     always get 0777 less the umask (a read-only directory on Windows still takes new files);
//   - a read-only file refuses to be removed (as on Windows), but is renamed over.
// Failures raise sys_error with the nearest Win32 code and record the reason with the host
// path (failure_report.h).
#pragma once

#include <string>

#include "core/extract/file_system.h"

namespace zentrel::cli {

class posix_file_system : public file_system {
public:
    // root_directory must exist; it is opened once, here (it may itself be a link).
    explicit posix_file_system(const std::string& root_directory);
    ~posix_file_system() override;
    posix_file_system(const posix_file_system&) = delete;
    posix_file_system& operator=(const posix_file_system&) = delete;

    entry_kind find(const char16_t* path) override;
    void create_directory(const char16_t* path) override;
    std::unique_ptr<output_file> open_for_writing(const char16_t* path, create_mode mode,
                                                  bool shared_for_reading) override;
    void set_attributes(const char16_t* path, std::uint32_t attributes) override;
    void remove(const char16_t* path) override;
    void rename(const char16_t* from, const char16_t* to) override;

    // The host path (root and components joined with '/') a path maps to; for messages.
    std::string host_path(const char16_t* path) const;

private:
    std::string root_;
    int root_descriptor_ = -1;
    unsigned file_mode_ = 0644;
    unsigned directory_mode_ = 0755;
};

// A file time (100 ns since 1601) as seconds and nanoseconds since 1970; false for 0, a time
// that was not stored.
bool unix_time_from_file_time(std::uint64_t file_time, std::int64_t& seconds, long& nanoseconds);

}  // namespace zentrel::cli
