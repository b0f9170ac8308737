// The files the tool writes (a parcel, a key file), made so that nothing is ever written
// through a link and a failure never leaves half a file or harms what was there.
//
// With replace_existing the data go to a new temporary file in the target's folder, created
// exclusively (".NAME.XXXXXX", mkostemp: a link or file already at that name is never opened),
// and commit() renames it over the target: a link at the target is replaced, not written
// through, and an existing file stays whole until the complete one takes its place. Without
// it the target itself is created exclusively and without following a link, and an existing
// file or link there is refused (output_exists). Until commit() succeeds, the destructor
// removes the file it made.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "input_file.h"
#include "tools/builder/parcel_builder.h"

namespace zentrel::cli {

// Thrown when the target exists and may not be replaced.
struct output_exists {
    std::string path;
};

struct output_settings {
    bool replace_existing = true;
    mode_t mode = 0600;             // the file's permissions, set before any data is written
    bool sync_before_commit = false;  // data on the disk before the name points to them
};

class output_file : public byte_sink {
public:
    output_file(const std::filesystem::path& target, const output_settings& settings);
    ~output_file() override;
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    // Throws builder_error naming the target when the data cannot be written.
    void write(const std::uint8_t* data, std::size_t length) override;
    // Completes the file under the target's name; throws tool_failure when it cannot.
    void commit();

    // The file being written, so that a scan can leave it out.
    file_identity identity() const { return identity_; }

private:
    [[noreturn]] void fail(const char* action) const;

    std::filesystem::path target_;
    std::filesystem::path written_;  // the temporary name, or the target
    output_settings settings_;
    int descriptor_ = -1;
    file_identity identity_;
    bool committed_ = false;
};

// The permissions a new file gets from the process's umask (0666 without it), for outputs
// that are not secret. Call before any other thread runs: the umask is read by setting it.
mode_t default_file_mode();

}  // namespace zentrel::cli
