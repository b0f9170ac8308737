/*
 * Builds the content readers pack uses for its input files. Each call of a reader opens the file
 * once, checks through that descriptor that it is a plain file and, when an identity is expected,
 * the same device and inode, then streams it to the caller's callback in 16 KiB pieces. A stat
 * before and after the read must agree on size and last write time, and the byte count must equal
 * the first size, or builder_error names the file. Guards close the descriptor and wipe the buffer
 * on every way out.
 */
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "core/base/secure_wipe.h"

namespace zentrel::cli {
namespace {

constexpr std::size_t read_piece_size = 16384;

std::string quoted(const std::filesystem::path& path) {
    return "\"" + path.string() + "\"";
}

// Closes the descriptor on every way out.
class descriptor_guard {
public:
    explicit descriptor_guard(int descriptor) : descriptor_(descriptor) {}
    ~descriptor_guard() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    descriptor_guard(const descriptor_guard&) = delete;
    descriptor_guard& operator=(const descriptor_guard&) = delete;
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

// Wipes the read buffer on every way out: it holds the user's plaintext.
class piece_buffer {
public:
    // The buffer lives on the heap and secure_wipe clears all read_piece_size bytes, whether or
    // not a read filled them.
    piece_buffer() : bytes_(new std::uint8_t[read_piece_size]) {}
    ~piece_buffer() { secure_wipe(bytes_.get(), read_piece_size); }
    piece_buffer(const piece_buffer&) = delete;
    piece_buffer& operator=(const piece_buffer&) = delete;
    std::uint8_t* data() { return bytes_.get(); }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
};

int open_input(const input_file& file) {
    // O_NONBLOCK: opening a pipe put in the file's place must not wait for a writer.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (file.follow_link ? 0 : O_NOFOLLOW);
    int descriptor;
    // Only EINTR retries the open; every other failure is reported with the system's text.
    do {
        descriptor = ::open(file.opened.c_str(), flags);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor >= 0) return descriptor;
    if (errno == ELOOP && !file.follow_link) {
        throw builder_error("Cannot open " + quoted(file.shown) + ": a symbolic link took its place after the scan.");
    }
    throw builder_error("Cannot open " + quoted(file.shown) + ": " + std::strerror(errno) + ".");
}

struct stat stat_of(int descriptor, const input_file& file) {
    struct stat status;
    if (::fstat(descriptor, &status) != 0) throw builder_error("Cannot read " + quoted(file.shown) + ".");
    return status;
}

void check_plain_file(const struct stat& status, const input_file& file) {
    if (!S_ISREG(status.st_mode)) {
        throw builder_error("Cannot pack " + quoted(file.shown) +
                            ": not a plain file (devices, pipes and sockets are never read).");
    }
    const file_identity found{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    // Without an expected identity only the type check applies.
    if (file.expected && !(found == *file.expected)) {
        throw builder_error("Cannot pack " + quoted(file.shown) + ": another file took its place after the scan.");
    }
}

// Nanoseconds are compared as well, so a change within the same second that alters the recorded
// write time is still seen.
bool same_content_state(const struct stat& before, const struct stat& after) {
    return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
}

// Hands every byte to `piece`; returns how many there were.
std::uint64_t read_all(int descriptor, const input_file& file, const content_piece& piece) {
    piece_buffer buffer;
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer.data(), read_piece_size);
        // EINTR retries the read; 0 ends it, so the total counts every byte up to the end of the
        // file.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw builder_error("Cannot read " + quoted(file.shown) + ".");
        if (got == 0) return total;
        piece(buffer.data(), static_cast<std::size_t>(got));
        total += static_cast<std::uint64_t>(got);
    }
}

}  // namespace

content_reader input_file_content(const input_file& file) {
    // The file is captured by value, so the reader outlives the caller's input_file; each call
    // opens the file anew.
    return [file](const content_piece& piece) {
        const descriptor_guard descriptor(open_input(file));
        const struct stat before = stat_of(descriptor.get(), file);
        check_plain_file(before, file);
        const std::uint64_t read = read_all(descriptor.get(), file, piece);
        const struct stat after = stat_of(descriptor.get(), file);
        // Example: a 1000-byte file that grows to 1200 during the read gives read 1200, not 1000,
        // and fails; one cut to 800 fails the same way; a same-size rewrite fails when its write
        // time changed.
        if (read != static_cast<std::uint64_t>(before.st_size) || !same_content_state(before, after)) {
            throw builder_error("An input changed while it was being packed: " + quoted(file.shown) + ".");
        }
    };
}

}  // namespace zentrel::cli
