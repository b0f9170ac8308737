// Files of the host system for the command-line tool. Every failure throws sys_error with
// the nearest Win32 code and records the reason (file name and the system's text) for the
// report, as the extractor's file layer does with the platform's last error.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/byte_source.h"

namespace zentrel::cli {

// A file opened for reading, as the parcel and key file readers see it.
class host_file_source : public byte_source {
public:
    explicit host_file_source(const std::string& path);
    ~host_file_source() override;
    host_file_source(const host_file_source&) = delete;
    host_file_source& operator=(const host_file_source&) = delete;

    void seek(std::uint64_t offset) override;
    std::uint64_t position() override;
    std::uint64_t size() override;
    void read_exact(void* buffer, std::uint32_t count) override;
    // Reads up to count bytes; fewer only at the end of the file.
    std::uint32_t read_some(void* buffer, std::uint32_t count);

    const std::string& path() const { return path_; }

private:
    [[noreturn]] void fail_with_errno(const char* action) const;

    std::string path_;
    int descriptor_ = -1;
    std::uint64_t position_ = 0;
    std::uint64_t size_ = 0;
};

// Throws sys_error for the current errno, with "<path>: <action>: <system text>" recorded.
[[noreturn]] void throw_errno(const std::string& path, const char* action);

}  // namespace zentrel::cli
