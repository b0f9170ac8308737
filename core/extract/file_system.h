// The file system as the extraction rules see it: a few operations on full paths. Paths are
// zero-terminated UTF-16 as they come out of directory-ID expansion, with '\' (or '/') between
// components and at most path_buffer_units - 1 code units. Every failure raises sys_error
// with the system's code (a Win32 code, or the nearest one on other systems).
//
// The extractor's Win32 file system, an in-memory one for tests, and a POSIX one implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/objects/object_handler.h"

namespace zentrel {

// What a path names.
enum class entry_kind { none, file, directory };

enum class create_mode {
    create_new,         // the file must not exist
    truncate_existing,  // the file must exist; its old content goes
    create_always,      // made new or truncated
};

// A file open for writing. Only one of its kind is open per object at a time; the uninstall
// log stays open beside them.
class output_file {
public:
    // A file still open is closed without raising (the run is ending with an error).
    virtual ~output_file() = default;
    // A short write raises sys_error SYS_DISK_FULL.
    virtual void write(const std::uint8_t* data, std::size_t length) = 0;
    virtual void set_times(const file_times& times) = 0;
    virtual void close() = 0;
};

// The attributes of a file just made by open_for_writing: the archive bit alone.
constexpr std::uint32_t new_file_attributes = 0x20;

class file_system {
public:
    virtual ~file_system() = default;

    // What the path names as it is written; a path that ends with a separator names nothing.
    virtual entry_kind find(const char16_t* path) = 0;
    // One directory whose parent exists.
    virtual void create_directory(const char16_t* path) = 0;
    // shared_for_reading: other programs may read the file while it is written.
    virtual std::unique_ptr<output_file> open_for_writing(const char16_t* path, create_mode mode,
                                                          bool shared_for_reading) = 0;
    // The Win32 attribute bits (read-only 0x01, hidden 0x02, system 0x04, directory 0x10,
    // archive 0x20, ...), as far as the system holds them.
    virtual void set_attributes(const char16_t* path, std::uint32_t attributes) = 0;
    virtual void remove(const char16_t* path) = 0;
    // Moves a file to a new name in the same directory, replacing a file of that name.
    virtual void rename(const char16_t* from, const char16_t* to) = 0;
};

}  // namespace zentrel
