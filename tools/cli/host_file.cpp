/*
 * Reads a host file for the parcel readers through one descriptor and a position of its own. Each
 * system failure becomes sys_error after "<path>: <action>: <system text>" is recorded through
 * set_system_reason under the same code. The size is taken once, at open, and reads use pread at
 * the stored position, so seek only moves that position.
 */
#include "host_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/errors.h"
#include "failure_report.h"

namespace zentrel::cli {

void throw_errno(const std::string& path, const char* action) {
    // errno is saved first, because code_from_errno, strerror and the string building may change
    // it.
    const int error_number = errno;
    const std::int32_t code = code_from_errno(error_number);
    set_system_reason(code, path + ": " + action + ": " + std::strerror(error_number));
    throw sys_error{code};
}

host_file_source::host_file_source(const std::string& path) : path_(path) {
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor_ < 0) fail_with_errno("cannot open");
    struct stat status;
    if (::fstat(descriptor_, &status) != 0) fail_with_errno("cannot read its size");
    // A directory opens read-only without error, so it is refused here with EISDIR to get the same
    // "cannot open" report.
    if (S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        fail_with_errno("cannot open");
    }
    size_ = static_cast<std::uint64_t>(status.st_size);
}

host_file_source::~host_file_source() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

void host_file_source::fail_with_errno(const char* action) const {
    throw_errno(path_, action);
}

void host_file_source::seek(std::uint64_t offset) {
    position_ = offset;
}

std::uint64_t host_file_source::position() {
    return position_;
}

std::uint64_t host_file_source::size() {
    return size_;
}

std::uint32_t host_file_source::read_some(void* buffer, std::uint32_t count) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::uint32_t done = 0;
    // pread may return fewer bytes than asked, so it loops: EINTR is retried and 0 means end of
    // file, so a short result only comes from the file ending.
    while (done < count) {
        const ssize_t got = ::pread(descriptor_, out + done, count - done, static_cast<off_t>(position_));
        if (got < 0) {
            if (errno == EINTR) continue;
            fail_with_errno("cannot read");
        }
        if (got == 0) break;
        done += static_cast<std::uint32_t>(got);
        position_ += static_cast<std::uint64_t>(got);
    }
    return done;
}

void host_file_source::read_exact(void* buffer, std::uint32_t count) {
    if (read_some(buffer, count) != count) {
        // The reason is recorded under the code that is thrown, so the report names the file
        // instead of a fixed text.
        set_system_reason(SYS_END_OF_FILE, path_ + ": unexpected end of file");
        throw sys_error{SYS_END_OF_FILE};
    }
}

}  // namespace zentrel::cli
