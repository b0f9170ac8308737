/*
 * Creates an output file, either as a hidden temporary beside the target that commit() renames
 * over it, or as the target itself created exclusively. It fixes the permissions and records the
 * file's device and inode before any data arrive. The caller constructs it, calls write as often
 * as needed, then commit(); until commit() succeeds, the destructor removes what was created.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "failure_report.h"

namespace zentrel::cli {
namespace {

// A bare name such as "out.exe" has an empty parent, so "." keeps the temporary in the current
// directory: "./.out.exe.XXXXXX".
std::filesystem::path folder_of(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// A new file of its own beside target; its name in `name`.
int create_temporary(const std::filesystem::path& target, std::filesystem::path& name) {
    std::string pattern = (folder_of(target) / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkostemp rewrites the six X characters in place, so the pattern must be a writable buffer.
    const int descriptor = ::mkostemp(&pattern[0], O_CLOEXEC);
    name = pattern;
    return descriptor;
}

int create_exclusive(const std::filesystem::path& target, mode_t mode) {
    return ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

}  // namespace

output_file::output_file(const std::filesystem::path& target, const output_settings& settings)
    : target_(target), settings_(settings) {
    if (settings.replace_existing) {
        descriptor_ = create_temporary(target, written_);
    } else {
        written_ = target;
        descriptor_ = create_exclusive(target, settings.mode & 0777);
        if (descriptor_ < 0 && errno == EEXIST) throw output_exists{target.string()};
    }
    if (descriptor_ < 0) throw tool_failure{"cannot write " + target.string() + ": " + std::strerror(errno)};
    struct stat status;
    // fchmod is needed because the umask may have narrowed the mode given at creation, and
    // mkostemp always creates with 0600; fstat then identifies the file actually opened.
    if (::fchmod(descriptor_, settings.mode & 0777) != 0 || ::fstat(descriptor_, &status) != 0) {
        // errno is saved because close and unlink may overwrite it.
        const int error_number = errno;
        ::close(descriptor_);
        ::unlink(written_.c_str());
        throw tool_failure{"cannot write " + target.string() + ": " + std::strerror(error_number)};
    }
    identity_ = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

output_file::~output_file() {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (!committed_) ::unlink(written_.c_str());
}

void output_file::fail(const char* action) const {
    throw builder_error("Cannot " + std::string(action) + " \"" + target_.string() + "\": " + std::strerror(errno) +
                        ".");
}

void output_file::write(const std::uint8_t* data, std::size_t length) {
    if (descriptor_ < 0) throw builder_error("Write to \"" + target_.string() + "\" after it was closed.");
    while (length > 0) {
        const ssize_t done = ::write(descriptor_, data, length);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) fail("write");
        // A zero return would otherwise loop forever, so it is reported as EIO.
        if (done == 0) {
            errno = EIO;
            fail("write");
        }
        data += done;
        length -= static_cast<std::size_t>(done);
    }
}

void output_file::commit() {
    if (settings_.sync_before_commit && ::fsync(descriptor_) != 0) fail("write");
    const int closed = ::close(descriptor_);
    // The descriptor is cleared before close's result is checked, so the destructor never closes
    // it twice; on failure committed_ stays false and the file is removed.
    descriptor_ = -1;
    if (closed != 0) fail("write");
    if (settings_.replace_existing && std::rename(written_.c_str(), target_.c_str()) != 0) {
        throw tool_failure{"cannot write " + target_.string() + ": " + std::strerror(errno)};
    }
    committed_ = true;
}

mode_t default_file_mode() {
    // The umask can only be read by setting it, so it is restored at once; with mask 022 the
    // result is 0644.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace zentrel::cli
