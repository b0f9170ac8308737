// The extraction rules' file system on Win32. Names go to the system in UTF-16 on the NT
// family, and in their exact ANSI form elsewhere (a character the code page lacks refuses the
// name with ERROR_INVALID_NAME); output files are opened with the sequential-scan hint,
// since their data is written front to back once.
#pragma once

#include "core/extract/file_system.h"

namespace zentrel {

class win32_file_system : public file_system {
public:
    // A directory search finds the path: a name holding '*' or '?' is refused with
    // ERROR_INVALID_NAME instead of being matched as a pattern; "file not found" and "path
    // not found" are none, any other failure raises.
    entry_kind find(const char16_t* path) override;
    void create_directory(const char16_t* path) override;
    std::unique_ptr<output_file> open_for_writing(const char16_t* path, create_mode mode,
                                                  bool shared_for_reading) override;
    void set_attributes(const char16_t* path, std::uint32_t attributes) override;
    void remove(const char16_t* path) override;
    void rename(const char16_t* from, const char16_t* to) override;
};

}  // namespace zentrel
