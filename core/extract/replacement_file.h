// A file written under a temporary name in its target's directory and moved over the target
// only when it is complete, so that a failure midway (a full disk, a broken block, a cancel)
// leaves the file that was there untouched and no half-written file behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/extract/file_system.h"

namespace zentrel {

class replacement_file {
public:
    explicit replacement_file(file_system& files) : files_(files) {}
    // A temporary file still there is removed (never raising).
    ~replacement_file() { discard(); }
    replacement_file(const replacement_file&) = delete;
    replacement_file& operator=(const replacement_file&) = delete;

    // Makes a new file "~ZT" and a hexadecimal number in target's directory (the first name
    // that does not exist yet); the whole path must fit in max_units code units, else
    // sys_error ERROR_FILENAME_EXCED_RANGE (206).
    void open(const std::u16string& target, bool shared_for_reading, std::size_t max_units);
    bool is_open() const { return file_ != nullptr; }
    bool is_pending() const { return !temporary_.empty(); }
    const std::u16string& temporary_path() const { return temporary_; }
    const std::u16string& target_path() const { return target_; }

    void write(const std::uint8_t* data, std::size_t length);
    void set_times(const file_times& times);
    // Closes the temporary file; it stays pending until moved or discarded.
    void close();
    // Moves the closed temporary file over the target, replacing a file of that name.
    void move_over_target();
    // Closes and removes the temporary file, if any (its read-only bit cleared first); never
    // raises: this runs while a failure is on its way out.
    void discard() noexcept;

private:
    bool name_is_taken(std::int32_t code, const std::u16string& path);

    file_system& files_;
    std::unique_ptr<output_file> file_;
    std::u16string temporary_;  // empty: nothing pending
    std::u16string target_;
};

}  // namespace zentrel
