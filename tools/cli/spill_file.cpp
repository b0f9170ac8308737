/*
 * Temporary spill files for the pack: make_spill_file opens an exclusive file with no name on
 * disk, first in the output's folder and then in the system's temporary folder, and wraps its
 * descriptor in host_spill_file. Data is appended with write and later streamed back from the
 * start through read_back; the object owns the descriptor and closes it when destroyed, which
 * removes the file.
 */
#include "spill_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "core/base/secure_wipe.h"

namespace zentrel::cli {
namespace {

// Size of the buffer read_back hands to the caller at a time.
constexpr std::size_t read_back_piece = 65536;

std::string errno_text(int error_number) {
    return std::generic_category().message(error_number);
}

class host_spill_file : public spill_file {
public:
    explicit host_spill_file(int descriptor) : descriptor_(descriptor) {}
    ~host_spill_file() override { ::close(descriptor_); }
    host_spill_file(const host_spill_file&) = delete;
    host_spill_file& operator=(const host_spill_file&) = delete;

    // Loops because write may store fewer bytes than asked; an EINTR interruption is retried
    // without advancing. Each stored byte is added to written_, which bounds read_back.
    void write(const std::uint8_t* data, std::size_t length) override {
        while (length > 0) {
            const ssize_t done = ::write(descriptor_, data, length);
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0) throw builder_error("Cannot write a temporary file: " + errno_text(errno) + ".");
            data += done;
            length -= static_cast<std::size_t>(done);
            written_ += static_cast<std::uint64_t>(done);
        }
    }

    // Reads with pread from offset 0 up to written_, so the descriptor's file position is
    // untouched and later writes still append at the end. The buffer is wiped both on success and
    // before throwing.
    void read_back(const content_piece& piece) const override {
        std::vector<std::uint8_t> buffer(read_back_piece);
        std::uint64_t offset = 0;
        while (offset < written_) {
            const ssize_t got = ::pread(descriptor_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                // A zero return before written_ bytes were read means the file is shorter than
                // what was written; EIO stands in as the reported error.
                const int error_number = got < 0 ? errno : EIO;
                secure_wipe(buffer.data(), buffer.size());
                throw builder_error("Cannot read a temporary file: " + errno_text(error_number) + ".");
            }
            piece(buffer.data(), static_cast<std::size_t>(got));
            offset += static_cast<std::uint64_t>(got);
        }
        secure_wipe(buffer.data(), buffer.size());
    }

private:
    int descriptor_;
    std::uint64_t written_ = 0;
};

// A new file in folder that no name leads to; -1 with errno set when it cannot be made.
int open_nameless(const std::filesystem::path& folder) {
    // O_TMPFILE creates the file with no directory entry at all; it is opened read-write and
    // readable by the owner alone.
    const int descriptor = ::open(folder.c_str(), O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (descriptor >= 0) return descriptor;
    // mkostemp replaces the XXXXXX in place, hence the writable string; unlinking at once leaves
    // only the open descriptor.
    std::string name = (folder / ".zentrel-spill-XXXXXX").string();
    const int named = ::mkostemp(&name[0], O_CLOEXEC);
    if (named < 0) return -1;
    ::unlink(name.c_str());
    return named;
}

std::unique_ptr<spill_file> make_spill_file(const std::filesystem::path& folder) {
    int descriptor = open_nameless(folder);
    if (descriptor >= 0) return std::unique_ptr<spill_file>(new host_spill_file(descriptor));
    // Saved at once because the calls below may overwrite errno; the message reports why the
    // output's own folder failed.
    const int folder_error = errno;
    std::error_code ignored;
    // The error_code overload does not throw; on failure the path is empty and the fallback is
    // skipped.
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(ignored);
    descriptor = temporary.empty() ? -1 : open_nameless(temporary);
    if (descriptor >= 0) return std::unique_ptr<spill_file>(new host_spill_file(descriptor));
    throw builder_error("Cannot create a temporary file in \"" + folder.string() + "\": " + errno_text(folder_error) +
                        ".");
}

}  // namespace

spill_file_maker spill_files_beside(const std::filesystem::path& output) {
    std::filesystem::path folder = output.parent_path();
    // An output given as a bare file name has no parent, so the current directory is used.
    if (folder.empty()) folder = ".";
    return [folder]() { return make_spill_file(folder); };
}

}  // namespace zentrel::cli
