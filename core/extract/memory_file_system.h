// A file system held in memory, with the Win32 rules the extraction relies on: names compare
// without regard to ASCII case, '/' is a separator like '\', '*' and '?' are refused in a
// search, a parent must exist before anything is made in it, an existing file refuses create_new and a missing one
// truncate_existing, a read-only file refuses to be opened for writing, a file open for
// writing refuses a second writer. Paths whose parent is a root ("C:\x", "\x", "x") need no
// parent. Failures raise sys_error with the Win32 code the system would give.
//
// Tests of the extraction rules run on it natively, and a test can make any operation fail
// (fault) to see what the rules do with a failing disk.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/extract/file_system.h"

namespace zentrel {

class memory_file_system : public file_system {
public:
    struct entry {
        std::u16string path;  // as it was made
        bool directory = false;
        std::uint32_t attributes = 0;
        file_times times{};
        std::vector<std::uint8_t> content;
        bool open_for_writing = false;
    };

    // Asked before every operation ("find", "create_directory", "open", "write", "set_times",
    // "close", "set_attributes", "remove", "rename") with its path; a non-zero answer makes
    // the operation fail with that code before it changes anything.
    using fault_function = std::function<std::int32_t(const char* operation, const std::u16string& path)>;

    entry_kind find(const char16_t* path) override;
    void create_directory(const char16_t* path) override;
    std::unique_ptr<output_file> open_for_writing(const char16_t* path, create_mode mode,
                                                  bool shared_for_reading) override;
    void set_attributes(const char16_t* path, std::uint32_t attributes) override;
    void remove(const char16_t* path) override;
    void rename(const char16_t* from, const char16_t* to) override;

    // Test set-up and inspection.
    void add_directory(const std::u16string& path);
    void add_file(const std::u16string& path, const std::vector<std::uint8_t>& content, std::uint32_t attributes = 0x20);
    const entry* lookup(const std::u16string& path) const;
    // Every path held, directories and files, in the order of their keys.
    std::vector<std::u16string> paths() const;
    void set_fault(fault_function fault) { fault_ = std::move(fault); }

private:
    class open_file;
    friend class open_file;

    static std::u16string key_of(const std::u16string& path);
    entry* find_entry(const std::u16string& path);
    void check(const char* operation, const std::u16string& path);
    void require_parent(const std::u16string& path);

    std::map<std::u16string, entry> entries_;
    fault_function fault_;
};

}  // namespace zentrel
