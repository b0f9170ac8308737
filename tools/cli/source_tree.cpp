/*
 * Walks a source directory depth first and produces the flat list of entries to pack. Each
 * directory comes before its contents, and names are sorted by their bytes. Parcel paths start at
 * root_id and join names with a backslash. Links are followed to their resolved real path. A link
 * leaving the source directory, a broken link, a loop, a device, a name the extractor would
 * refuse, or two names equal except for case makes the scan fail with a tool_failure. scan_state
 * carries the settings, the resolved root, the stack of directory identities being scanned and the
 * output list through the recursion.
 */
#include "source_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <map>
#include <optional>
#include <string_view>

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
    // The name comes from the shown path, so a link contributes its own name, not its target's.
    const std::optional<std::u16string> name = utf8_to_utf16(path.filename().string());
    if (!name) refuse(path, "the name is not valid UTF-8");
    const name_fault fault = check_single_name(*name);
    if (fault != name_fault::none) refuse(path, std::string("the name is ") + describe(fault));
    return *name;
}

file_identity identity_of(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

bool listed(const std::vector<file_identity>& identities, const file_identity& identity) {
    return std::find(identities.begin(), identities.end(), identity) != identities.end();
}

void attributes_and_times(const struct stat& status, std::uint32_t& attributes, file_times& times) {
    // The owner's write bit chooses between archive and read-only. The creation time is taken from
    // the last write time.
    attributes = (status.st_mode & S_IWUSR) ? attribute_archive : attribute_read_only;
    const std::uint64_t written = file_time_from_unix(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
    times.creation = written;
    times.last_access = file_time_from_unix(status.st_atim.tv_sec, status.st_atim.tv_nsec);
    times.last_write = written;
}

// A directory or file as the scan reaches it: the path shown (through the links on the
// way), the path without any link that the host opens, and what it is.
struct found_entry {
    std::filesystem::path shown;
    std::filesystem::path real;
    struct stat status;
};

struct scan_state {
    const scan_settings& settings;
    std::string root_real;                    // the source directory, every link resolved
    std::vector<file_identity> open_folders;  // from the source directory to the one scanned
    std::vector<source_entry>& out;
};

bool inside_root(const scan_state& state, const std::string& real) {
    // Matching needs the prefix plus a separator or the exact end, so a root of /src/a does not
    // contain /src/ab.
    if (state.root_real == "/") return true;
    return real.compare(0, state.root_real.size(), state.root_real) == 0 &&
           (real.size() == state.root_real.size() || real[state.root_real.size()] == '/');
}

std::string link_text(const std::filesystem::path& link) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(link, error);
    // The text is only for messages, so an unreadable link shows as "?".
    return error ? std::string("?") : target.string();
}

// Where the link leads, every link resolved; refused when it leads nowhere or, without
// follow_links, outside the source directory.
std::string resolve_link(const scan_state& state, const std::filesystem::path& shown, const std::filesystem::path& real) {
    // realpath resolves every link in the chain. Its errno separates a broken link from a loop.
    char* resolved = ::realpath(real.c_str(), nullptr);
    if (!resolved) {
        const int error_number = errno;
        if (error_number == ENOENT) refuse(shown, "a broken symbolic link to " + link_text(real));
        if (error_number == ELOOP) refuse(shown, "a loop of symbolic links");
        refuse(shown, std::strerror(error_number));
    }
    const std::string target(resolved);
    std::free(resolved);
    if (!state.settings.follow_links && !inside_root(state, target)) {
        throw tool_failure{"refusing symbolic link " + shown.string() + " -> " + link_text(real) +
                           ": it points outside the source folder; --follow-links to pack it"};
    }
    return target;
}

found_entry examine(const scan_state& state, const std::filesystem::path& shown, const std::filesystem::path& real) {
    found_entry found{shown, real, {}};
    if (::lstat(real.c_str(), &found.status) != 0) refuse(shown, std::strerror(errno));
    // An entry that is not a link passes on with its lstat status, and scan_directory sorts it out
    // later.
    if (!S_ISLNK(found.status.st_mode)) return found;
    found.real = resolve_link(state, shown, real);
    // stat on the resolved path gives the identity and kind of the target, which a link needs for
    // the loop check.
    if (::stat(found.real.c_str(), &found.status) != 0) refuse(shown, std::strerror(errno));
    if (!S_ISDIR(found.status.st_mode) && !S_ISREG(found.status.st_mode)) {
        refuse(shown, "a symbolic link to something that is not a plain file or directory (" + found.real.string() +
                          "; devices, pipes and sockets are never read)");
    }
    return found;
}

// The names in a directory, sorted by bytes. The directory is opened without following a
// link and must be the one examined.
std::vector<std::string> names_in(const found_entry& folder) {
    // real has no links left, so O_NOFOLLOW fails if one has been put there since. The identity
    // check catches a directory swapped in after examine.
    const int descriptor = ::open(folder.real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) refuse(folder.shown, std::strerror(errno));
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !(identity_of(status) == identity_of(folder.status))) {
        ::close(descriptor);
        refuse(folder.shown, "the directory changed while it was scanned");
    }
    DIR* directory = ::fdopendir(descriptor);
    if (!directory) {
        const int error_number = errno;
        ::close(descriptor);
        refuse(folder.shown, std::strerror(error_number));
    }
    std::vector<std::string> names;
    // errno is cleared before each readdir because a null return means either the end or an error.
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    const int error_number = errno;
    ::closedir(directory);
    if (error_number != 0) refuse(folder.shown, std::strerror(error_number));
    std::sort(names.begin(), names.end());
    return names;
}

void scan_directory(scan_state& state, const found_entry& folder, const std::u16string& prefix);

void add_directory(scan_state& state, const found_entry& found, const std::u16string& parcel_path) {
    // open_folders holds only the ancestors being scanned, so only a link back to one of them is a
    // loop.
    if (listed(state.open_folders, identity_of(found.status))) {
        refuse(found.shown, "a symbolic link to a directory that contains it (a loop)");
    }
    source_entry entry;
    entry.is_directory = true;
    entry.host_path = found.shown;
    entry.parcel_path = parcel_path;
    entry.attributes = attribute_directory;
    // The directory is pushed before its contents, so a parent precedes its children in the list.
    state.out.push_back(entry);
    scan_directory(state, found, parcel_path + u"\\");
}

void add_file(scan_state& state, const found_entry& found, const std::u16string& parcel_path) {
    source_entry entry;
    entry.host_path = found.shown;
    // The identity is kept with the file so its content can be matched against what the scan saw.
    entry.content = input_file{found.shown, found.real, false, identity_of(found.status)};
    entry.parcel_path = parcel_path;
    attributes_and_times(found.status, entry.attributes, entry.times);
    state.out.push_back(entry);
}

void scan_directory(scan_state& state, const found_entry& folder, const std::u16string& prefix) {
    state.open_folders.push_back(identity_of(folder.status));
    std::map<std::u16string, std::filesystem::path> case_keys;
    for (const std::string& name : names_in(folder)) {
        const found_entry found = examine(state, folder.shown / name, folder.real / name);
        // Skipped entries are left out before their names are checked, so they never cause a
        // refusal.
        if (listed(state.settings.skip, identity_of(found.status))) continue;
        const std::u16string parcel_name = windows_name(found.shown);
        // The keys hold only this directory's names: "Read.me" after "README.ME" maps to the same
        // key and is refused, naming the first.
        const auto same = case_keys.emplace(windows_case_key(parcel_name), found.shown);
        if (!same.second) {
            refuse(found.shown, "the name differs only in case from " + same.first->second.string() +
                                    ", and Windows takes both for the same name");
        }
        if (S_ISDIR(found.status.st_mode)) {
            add_directory(state, found, prefix + parcel_name);
        } else if (S_ISREG(found.status.st_mode)) {
            add_file(state, found, prefix + parcel_name);
        } else {
            refuse(found.shown, "not a plain file or directory (devices, pipes and sockets are never read)");
        }
    }
    state.open_folders.pop_back();
}

// The C library's character classes for Unicode, whatever the user's locale.
locale_t unicode_ctype() {
    // The locale is made once. If C.UTF-8 is missing, it is null and upper_unit raises only ASCII.
    static const locale_t ctype = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return ctype;
}

char16_t upper_unit(char16_t unit, locale_t ctype) {
    if (unit >= u'a' && unit <= u'z') return static_cast<char16_t>(unit - u'a' + u'A');
    // Surrogate units are left as they are, and so is a result outside the BMP. With C.UTF-8, 0xE4
    // becomes 0xC4.
    if (unit < 0x80 || !ctype || (unit >= 0xD800 && unit <= 0xDFFF)) return unit;
    const wint_t upper = ::towupper_l(static_cast<wint_t>(unit), ctype);
    return upper <= 0xFFFF && !(upper >= 0xD800 && upper <= 0xDFFF) ? static_cast<char16_t>(upper) : unit;
}

}  // namespace

std::u16string windows_case_key(const std::u16string& name) {
    const locale_t ctype = unicode_ctype();
    std::u16string key = name;
    for (char16_t& unit : key) unit = upper_unit(unit, ctype);
    return key;
}

void describe_host_file(const std::filesystem::path& path, std::uint32_t& attributes, file_times& times) {
    struct stat status;
    // stat follows links, so a linked file reports its target's attributes and times.
    if (::stat(path.c_str(), &status) != 0) refuse(path, std::strerror(errno));
    attributes_and_times(status, attributes, times);
}

std::vector<source_entry> scan_source_tree(const std::filesystem::path& root, const scan_settings& settings) {
    std::error_code error;
    // is_directory follows links, so the root may itself be a link to a directory.
    if (!std::filesystem::is_directory(root, error)) refuse(root, error ? error.message() : "not a directory");
    char* resolved = ::realpath(root.c_str(), nullptr);
    if (!resolved) refuse(root, std::strerror(errno));
    std::vector<source_entry> entries;
    scan_state state{settings, resolved, {}, entries};
    std::free(resolved);
    // The root is shown as given but opened through its resolved path. Its stat gives names_in and
    // the loop check their identity.
    found_entry folder{root, state.root_real, {}};
    if (::stat(folder.real.c_str(), &folder.status) != 0) refuse(root, std::strerror(errno));
    scan_directory(state, folder, root_id);
    return entries;
}

}  // namespace zentrel::cli
