// Reading a file of the source tree once through its handle: whatever takes the file's place
// after the scan (a pipe, a link to a device, another file) is refused rather than read or
// waited for, and a file that changes while it is read is refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/tools/cli/cli_runner.h"
#include "tools/cli/input_file.h"

namespace {

using namespace cli_test;
using zentrel::cli::file_identity;
using zentrel::cli::input_file;
using zentrel::cli::input_file_content;

file_identity identity_of(const fs::path& path) {
    struct stat status;
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// The bytes read, or the error's text.
std::string read_through(const input_file& file, const zentrel::content_piece& also = nullptr) {
    std::string bytes;
    try {
        input_file_content(file)([&](const std::uint8_t* data, std::size_t length) {
            bytes.append(reinterpret_cast<const char*>(data), length);
            if (also) also(data, length);
        });
    } catch (const zentrel::builder_error& error) {
        return std::string("error: ") + error.what();
    }
    return bytes;
}

struct swap_case {
    const char* what;
    std::function<void(const fs::path& file)> swap;  // after the scan, before the read
    const char* result;
};

TEST(input_file, what_takes_a_scanned_files_place_is_never_read) {
    const swap_case cases[] = {
        {"nothing", [](const fs::path&) {}, "scanned"},
        {"a pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         "error: Cannot pack \"f\": not a plain file (devices, pipes and sockets are never read)."},
        {"a link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
         "error: Cannot open \"f\": a symbolic link took its place after the scan."},
        {"a link to a file", [](const fs::path& file) { fs::create_symlink("other", file); },
         "error: Cannot open \"f\": a symbolic link took its place after the scan."},
        {"another file", [](const fs::path& file) { fs::rename(file.parent_path() / "other", file); },
         "error: Cannot pack \"f\": another file took its place after the scan."},
        {"nothing at all", [](const fs::path&) {}, "error: Cannot open \"f\": No such file or directory."},
    };
    for (const swap_case& c : cases) {
        scratch_dir dir;
        const fs::path file = dir / "f";
        write_text(file, "scanned");
        write_text(dir / "other", "other");
        const input_file scanned{"f", file, false, identity_of(file)};
        if (std::string(c.what) != "nothing") fs::remove(file);
        c.swap(file);
        EXPECT_EQ(read_through(scanned), c.result) << c.what;
    }
}

// A file the user named (links followed, no identity from a scan) must still be a plain file.
TEST(input_file, a_named_file_is_read_through_links_but_never_a_device) {
    scratch_dir dir;
    write_text(dir / "real", "content");
    fs::create_symlink("real", dir / "link");
    fs::create_symlink("/dev/zero", dir / "zero");
    EXPECT_EQ(read_through({"link", dir / "link", true, std::nullopt}), "content");
    EXPECT_EQ(read_through({"zero", dir / "zero", true, std::nullopt}),
              "error: Cannot pack \"zero\": not a plain file (devices, pipes and sockets are never read).");
}

TEST(input_file, a_file_that_grows_or_shrinks_while_read_is_refused) {
    const struct {
        const char* what;
        void (*change)(const fs::path& file);
    } cases[] = {
        {"grows", [](const fs::path& file) { std::ofstream(file, std::ios::app) << "more"; }},
        {"is cut", [](const fs::path& file) { fs::resize_file(file, 100); }},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        const fs::path file = dir / "f";
        write_text(file, std::string(100000, 'x'));  // several pieces
        bool changed = false;
        const std::string result = read_through({"f", file, false, identity_of(file)}, [&](const std::uint8_t*, std::size_t) {
            if (!changed) c.change(file);
            changed = true;
        });
        EXPECT_EQ(result, "error: An input changed while it was being packed: \"f\".") << c.what;
    }
}

}  // namespace
