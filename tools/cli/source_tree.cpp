#include "source_tree.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <sys/stat.h>

#include "core/extract/target_names.h"
#include "failure_report.h"
#include "file_time.h"
#include "text_codec.h"

namespace zentrel::cli {
namespace {

const std::u16string root_id = u"User|";

[[noreturn]] void refuse(const std::filesystem::path& path, const std::string& reason) {
    throw tool_failure{"cannot pack " + path.string() + ": " + reason};
}

// The name as the parcel stores it, refused when the extractor would refuse it.
std::u16string windows_name(const std::filesystem::path& path) {
    const std::optional<std::u16string> name = utf8_to_utf16(path.filename().string());
    if (!name) refuse(path, "the name is not valid UTF-8");
    const name_fault fault = check_single_name(*name);
    if (fault != name_fault::none) refuse(path, std::string("the name is ") + describe(fault));
    return *name;
}

bool skipped(const std::filesystem::path& path, const std::vector<std::filesystem::path>& skip) {
    for (const std::filesystem::path& other : skip) {
        std::error_code error;
        if (std::filesystem::equivalent(path, other, error)) return true;
    }
    return false;
}

void scan_directory(const std::filesystem::path& directory, const std::u16string& prefix,
                    const std::vector<std::filesystem::path>& skip, std::vector<source_entry>& out) {
    std::vector<std::filesystem::path> children;
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        children.push_back(it->path());
    }
    if (error) refuse(directory, error.message());
    std::sort(children.begin(), children.end(),
              [](const std::filesystem::path& a, const std::filesystem::path& b) {
                  return a.filename().string() < b.filename().string();
              });

    for (const std::filesystem::path& child : children) {
        if (skipped(child, skip)) continue;
        const std::filesystem::file_status link_status = std::filesystem::symlink_status(child, error);
        if (error) refuse(child, error.message());
        const std::filesystem::file_status status = std::filesystem::status(child, error);
        if (error) refuse(child, std::filesystem::is_symlink(link_status) ? "a broken symbolic link" : error.message());

        source_entry entry;
        entry.host_path = child;
        entry.parcel_path = prefix + windows_name(child);
        if (std::filesystem::is_directory(status)) {
            if (std::filesystem::is_symlink(link_status)) refuse(child, "a symbolic link to a directory is not followed");
            entry.is_directory = true;
            entry.attributes = attribute_directory;
            out.push_back(entry);
            scan_directory(child, entry.parcel_path + u"\\", skip, out);
        } else if (std::filesystem::is_regular_file(status)) {
            describe_host_file(child, entry.attributes, entry.times);
            out.push_back(entry);
        } else {
            refuse(child, "not a plain file or directory");
        }
    }
}

}  // namespace

void describe_host_file(const std::filesystem::path& path, std::uint32_t& attributes, file_times& times) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) refuse(path, std::strerror(errno));
    attributes = (status.st_mode & S_IWUSR) ? attribute_archive : attribute_read_only;
    const std::uint64_t written = file_time_from_unix(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
    times.creation = written;
    times.last_access = file_time_from_unix(status.st_atim.tv_sec, status.st_atim.tv_nsec);
    times.last_write = written;
}

std::vector<source_entry> scan_source_tree(const std::filesystem::path& root,
                                           const std::vector<std::filesystem::path>& skip) {
    std::error_code error;
    if (!std::filesystem::is_directory(root, error)) refuse(root, error ? error.message() : "not a directory");
    std::vector<source_entry> entries;
    scan_directory(root, root_id, skip, entries);
    return entries;
}

}  // namespace zentrel::cli
