/*
 * Carries out the extraction rules' file operations on Linux, below one root directory opened once
 * in the constructor. Each public operation first builds a location, which splits the rules path
 * into UTF-8 components, walks the directories one descriptor at a time and keeps the last
 * component's name with its directory descriptor. The operation then makes one *at call on that
 * pair. Failures become sys_error through refuse or throw_errno, and the reason names the host
 * path that the location built. open_for_writing hands out a posix_output_file, which owns its
 * descriptor from then on.
 */
#include "posix_file_system.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "core/base/errors.h"
#include "failure_report.h"
#include "host_file.h"
#include "text_codec.h"

namespace zentrel::cli {
namespace {

// Win32 error numbers that refuse records with a reason before it throws.
constexpr std::int32_t file_not_found = 2;
constexpr std::int32_t path_not_found = 3;
constexpr std::int32_t access_denied = 5;
constexpr std::int32_t invalid_name = 123;
// The attribute bit that set_attributes turns into a file without write bits.
constexpr std::uint32_t read_only_attribute = 0x01;

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

[[noreturn]] void refuse(std::int32_t code, const std::string& reason) {
    set_system_reason(code, reason);
    throw sys_error{code};
}

// The components of a rules path below the root, in UTF-8 (see the header).
std::vector<std::string> components_of(const char16_t* path) {
    std::u16string text(path);
    std::vector<std::string> parts;
    std::size_t start = 0;
    // A drive such as "c:" becomes the component "C". Only an ASCII lower-case letter is raised,
    // so "c:\a\\b\" gives {"C", "a", "b"}.
    if (text.size() >= 2 && text[1] == u':') {
        char16_t letter = text[0];
        if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - u'a' + u'A');
        parts.push_back(utf16_to_utf8(&letter, 1));
        start = 2;
    }
    // The test is <= so that the text after the last separator is also taken. Empty pieces from
    // doubled, leading or trailing separators add nothing, and start ends one past the size.
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !is_separator(text[end])) ++end;
        if (end > start) {
            const std::u16string component = text.substr(start, end - start);
            // These names are refused before the system sees them, so ".." can never climb out of
            // the root.
            if (component == u"." || component == u".." ||
                component.find_first_of(u"*?") != std::u16string::npos) {
                refuse(invalid_name, "refused name: " + utf16_to_utf8(text));
            }
            parts.push_back(utf16_to_utf8(component));
        }
        start = end + 1;
    }
    return parts;
}

// Scans to the terminating zero because the path is a raw char16_t string.
bool ends_with_separator(const char16_t* path) {
    std::size_t length = 0;
    while (path[length] != 0) ++length;
    return length != 0 && is_separator(path[length - 1]);
}

// The directory that holds a path's last component, open without following links, and that
// component's name. The root itself is "." in the root.
class location {
public:
    // directory_ starts as the root's descriptor, which is not owned, so close_own never closes
    // the root.
    location(int root_descriptor, const std::string& root, const char16_t* path) : host_(root) {
        std::vector<std::string> parts = components_of(path);
        directory_ = root_descriptor;
        // An empty path acts on "." in the root, and host_ stays the root itself.
        if (parts.empty()) {
            name_ = ".";
            return;
        }
        name_ = parts.back();
        parts.pop_back();
        for (const std::string& part : parts) descend(part);
        // The host path gets the last name only after the walk, so a failure during descend names
        // the directory that failed.
        host_ += "/" + name_;
    }
    ~location() { close_own(); }
    location(const location&) = delete;
    location& operator=(const location&) = delete;

    int directory() const { return directory_; }
    const char* name() const { return name_.c_str(); }
    const std::string& host() const { return host_; }

    [[noreturn]] void fail(const char* action) const { throw_errno(host_, action); }

private:
    void descend(const std::string& part) {
        host_ += "/" + part;
        // O_NOFOLLOW makes a link fail here instead of being entered. fstatat then tells a link
        // apart from other failures.
        const int next = ::openat(directory_, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // errno is saved at once, because fstatat and close below may change it.
        const int error_number = errno;
        if (next < 0) {
            struct stat status;
            const bool is_link = ::fstatat(directory_, part.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                                 S_ISLNK(status.st_mode);
            // The walk runs inside the constructor, and a constructor that throws gets no
            // destructor call. The owned descriptor is therefore closed before any throw.
            close_own();
            if (is_link) refuse(access_denied, host_ + ": a symbolic link, not followed");
            if (error_number == ENOENT || error_number == ENOTDIR) {
                refuse(path_not_found, host_ + ": no such directory");
            }
            errno = error_number;
            throw_errno(host_, "cannot open directory");
        }
        // Only one intermediate directory is held at a time. The parent is closed once the child
        // is open.
        close_own();
        directory_ = next;
        owned_ = true;
    }

    void close_own() {
        if (owned_) ::close(directory_);
        owned_ = false;
    }

    int directory_ = -1;
    bool owned_ = false;
    std::string name_;
    std::string host_;
};

class posix_output_file : public output_file {
public:
    posix_output_file(int descriptor, std::string host) : descriptor_(descriptor), host_(std::move(host)) {}
    ~posix_output_file() override {
        if (descriptor_ >= 0) ::close(descriptor_);
    }

    void write(const std::uint8_t* data, std::size_t length) override {
        while (length > 0) {
            const ssize_t written = ::write(descriptor_, data, length);
            // A write interrupted by a signal is retried. A partial write moves data on and loops
            // until length reaches zero.
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) throw_errno(host_, "cannot write");
            // A write that returns zero without an error is reported as a full disk.
            if (written == 0) refuse(SYS_DISK_FULL, host_ + ": cannot write: disk full");
            data += written;
            length -= static_cast<std::size_t>(written);
        }
    }

    // Last access and last write; a time that was not stored (0) is left as the system made
    // it. Linux keeps no creation time.
    void set_times(const file_times& times) override {
        // futimens takes access first and last write second. A stamp whose tv_nsec is UTIME_OMIT
        // keeps the time the system gave.
        struct timespec stamps[2];
        set_stamp(times.last_access, stamps[0]);
        set_stamp(times.last_write, stamps[1]);
        if (::futimens(descriptor_, stamps) != 0) throw_errno(host_, "cannot set its times");
    }

    void close() override {
        // The descriptor is cleared before close, so the destructor cannot close it a second time
        // even when this throws.
        const int descriptor = descriptor_;
        descriptor_ = -1;
        if (::close(descriptor) != 0 && errno != EINTR) throw_errno(host_, "cannot close");
    }

private:
    static void set_stamp(std::uint64_t file_time, struct timespec& stamp) {
        std::int64_t seconds = 0;
        long nanoseconds = 0;
        if (!unix_time_from_file_time(file_time, seconds, nanoseconds)) {
            stamp.tv_sec = 0;
            stamp.tv_nsec = UTIME_OMIT;
            return;
        }
        stamp.tv_sec = static_cast<time_t>(seconds);
        stamp.tv_nsec = nanoseconds;
    }

    int descriptor_;
    std::string host_;
};

int open_flags(create_mode mode) {
    const int common = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
    switch (mode) {
    // O_EXCL together with O_CREAT fails on any existing entry, a link included. truncate_existing
    // has no O_CREAT, so a missing file fails.
    case create_mode::create_new: return common | O_CREAT | O_EXCL;
    case create_mode::truncate_existing: return common | O_TRUNC;
    case create_mode::create_always: return common | O_CREAT | O_TRUNC;
    }
    // A value outside the three cases gets the create_new flags.
    return common | O_CREAT | O_EXCL;
}

unsigned current_umask() {
    // umask can only be read by setting it. The old mask is put back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

}  // namespace

bool unix_time_from_file_time(std::uint64_t file_time, std::int64_t& seconds, long& nanoseconds) {
    if (file_time == 0) return false;
    constexpr std::int64_t epoch = 116444736000000000ll;  // 1970-01-01 as a file time
    constexpr std::int64_t per_second = 10000000;
    // Every 64-bit file time fits after the shift by the epoch once it is split in two.
    const std::int64_t whole = static_cast<std::int64_t>(file_time / per_second) - epoch / per_second;
    const std::int64_t fraction = static_cast<std::int64_t>(file_time % per_second);
    seconds = whole;
    nanoseconds = static_cast<long>(fraction * 100);
    return true;
}

posix_file_system::posix_file_system(const std::string& root_directory) : root_(root_directory) {
    // No O_NOFOLLOW here, so the root may itself be a link. Only what lies below it is walked
    // without links.
    root_descriptor_ = ::open(root_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_descriptor_ < 0) throw_errno(root_directory, "cannot open the target directory");
    const unsigned mask = current_umask();
    // With a mask of 022, new files get 0644 and directories 0755.
    file_mode_ = 0666u & ~mask;
    directory_mode_ = 0777u & ~mask;
}

posix_file_system::~posix_file_system() {
    if (root_descriptor_ >= 0) ::close(root_descriptor_);
}

std::string posix_file_system::host_path(const char16_t* path) const {
    std::string host = root_;
    for (const std::string& part : components_of(path)) host += "/" + part;
    return host;
}

entry_kind posix_file_system::find(const char16_t* path) {
    const std::vector<std::string> checked = components_of(path);  // refuses patterns first
    (void)checked;
    // components_of has run first, so a refused name still throws. A trailing separator then
    // reports none without asking the system.
    if (ends_with_separator(path)) return entry_kind::none;
    try {
        const location at(root_descriptor_, root_, path);
        struct stat status;
        // With AT_SYMLINK_NOFOLLOW, a link as the last component reports as a file.
        if (::fstatat(at.directory(), at.name(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
            return S_ISDIR(status.st_mode) ? entry_kind::directory : entry_kind::file;
        }
        if (errno == ENOENT || errno == ENOTDIR) return entry_kind::none;
        at.fail("cannot look at it");
    } catch (const sys_error& error) {
        // A missing or non-directory parent means none. A link on the way still throws.
        if (error.code == path_not_found) return entry_kind::none;
        throw;
    }
}

void posix_file_system::create_directory(const char16_t* path) {
    const location at(root_descriptor_, root_, path);
    if (::mkdirat(at.directory(), at.name(), directory_mode_) != 0) {
        // On EEXIST, a link is reported separately from an existing entry.
        if (errno == EEXIST) {
            struct stat status;
            if (::fstatat(at.directory(), at.name(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
                refuse(access_denied, at.host() + ": a symbolic link, not followed");
            }
            refuse(183, at.host() + ": cannot make the directory: it exists");
        }
        at.fail("cannot make the directory");
    }
}

std::unique_ptr<output_file> posix_file_system::open_for_writing(const char16_t* path, create_mode mode, bool) {
    const location at(root_descriptor_, root_, path);
    // The unnamed sharing flag is not used. ELOOP from O_NOFOLLOW means the last component is a
    // link.
    const int descriptor = ::openat(at.directory(), at.name(), open_flags(mode), file_mode_);
    if (descriptor < 0) {
        if (errno == ELOOP) refuse(access_denied, at.host() + ": a symbolic link, not followed");
        at.fail("cannot open for writing");
    }
    return std::make_unique<posix_output_file>(descriptor, at.host());
}

// The mode goes on a descriptor of the entry itself (opened without following a link), so
// that it cannot reach what a link points to.
void posix_file_system::set_attributes(const char16_t* path, std::uint32_t attributes) {
    const location at(root_descriptor_, root_, path);
    // O_NONBLOCK keeps the open from waiting when the entry is a FIFO.
    const int descriptor = ::openat(at.directory(), at.name(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ELOOP) refuse(access_denied, at.host() + ": a symbolic link, not followed");
        at.fail("cannot set its attributes");
    }
    struct stat status;
    int result = ::fstat(descriptor, &status);
    if (result == 0) {
        mode_t mode = directory_mode_;
        if (!S_ISDIR(status.st_mode)) {
            // Only the read-only bit counts. With a 0644 file mode, a read-only file becomes 0444.
            mode = (attributes & read_only_attribute) != 0 ? (file_mode_ & ~0222u) : file_mode_;
        }
        result = ::fchmod(descriptor, mode);
    }
    // errno is saved before close so that the failure reported is the one from fstat or fchmod.
    const int error_number = errno;
    ::close(descriptor);
    if (result != 0) {
        errno = error_number;
        at.fail("cannot set its attributes");
    }
}

void posix_file_system::remove(const char16_t* path) {
    const location at(root_descriptor_, root_, path);
    struct stat status;
    if (::fstatat(at.directory(), at.name(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) refuse(file_not_found, at.host() + ": cannot remove: no such file");
        at.fail("cannot remove");
    }
    // A regular file with no write bit at all is refused, as on Windows. A link in this place is
    // removed itself.
    if (S_ISREG(status.st_mode) && (status.st_mode & 0222u) == 0) {
        refuse(access_denied, at.host() + ": cannot remove: read-only");
    }
    // The flags are 0, so a directory is not removed here; unlinkat fails and the failure is
    // reported.
    if (::unlinkat(at.directory(), at.name(), 0) != 0) at.fail("cannot remove");
}

void posix_file_system::rename(const char16_t* from, const char16_t* to) {
    const location source(root_descriptor_, root_, from);
    const location target(root_descriptor_, root_, to);
    // renameat replaces an existing target, which may be a link or a read-only file, and never
    // follows it. A failure is reported against the target's path.
    if (::renameat(source.directory(), source.name(), target.directory(), target.name()) != 0) {
        target.fail("cannot move the finished file into place");
    }
}

}  // namespace zentrel::cli
