/*
 * Implements the Linux side of extraction around the shared rules. posix_extraction_host maps
 * directory IDs to folders below the target and answers overwrite questions from the policy or
 * from a terminal prompt. extract_filter sits between the object parser and extraction_rules: for
 * each object it records a description in current_ and checks the stored name, throwing sys_error
 * with a recorded reason when the name is refused. It then either passes the object to the rules
 * or reports it as skipped and counts it. File data is forwarded only while file_to_rules_ is set.
 * Places outside User| are warned about once each, tracked in warned_.
 */
#include "extract_host.h"

#include <cstring>
#include <string>

#include "core/base/errors.h"
#include "core/extract/target_names.h"
#include "core/objects/directory_id_table.h"
#include "core/objects/object_tags.h"
#include "failure_report.h"
#include "text_codec.h"

namespace zentrel::cli {
namespace {

constexpr std::int32_t invalid_name = 123;   // ERROR_INVALID_NAME
constexpr std::int32_t name_too_long = 206;  // ERROR_FILENAME_EXCED_RANGE

// Counts units up to the terminating zero, so path must be zero-terminated.
std::size_t length_of(const char16_t* text) {
    std::size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

// A linear search; an id not in the table yields an empty name rather than null, so callers can
// build strings from the result directly.
const char* name_of(const directory_id_table& table, directory_id id) {
    for (std::size_t i = 0; i < table.count; ++i) {
        if (table.entries[i].id == id) return table.entries[i].name;
    }
    return "";
}

// The ID of either table that starts the path, if any: its table, id and length.
struct id_match {
    const directory_id_table* table = nullptr;
    directory_id id = directory_id::user;
    std::size_t length = 0;
};

// The system table is tried first, and shell IDs only when allowed and the system table matched
// nothing; on length 0, table points at whichever table was tried last.
id_match match_id(const std::u16string& path, bool shell_ids) {
    id_match match;
    match.table = &system_id_table();
    match.length = match_directory_id(system_id_table(), path.c_str(), path.size(), &match.id);
    if (match.length == 0 && shell_ids) {
        match.table = &shell_id_table();
        match.length = match_directory_id(shell_id_table(), path.c_str(), path.size(), &match.id);
    }
    return match;
}

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

// Where a stored path lands when it is not in the target directory itself: "Windows|",
// "C:" or "\"; empty for User| and relative paths.
std::string place_outside_user(const std::u16string& path, bool shell_ids) {
    const id_match match = match_id(path, shell_ids);
    if (match.length != 0) {
        return match.id == directory_id::user ? std::string() : std::string(name_of(*match.table, match.id)) + "|";
    }
    if (path.size() >= 2 && path[1] == u':') {
        // Only ASCII letters are upper-cased; a first unit of 128 or more appears as "?" in the
        // place string.
        char letter = static_cast<char>(path[0] < 128 ? path[0] : '?');
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        return std::string(1, letter) + ":";
    }
    if (!path.empty() && is_separator(path[0])) return "\\";
    return std::string();
}

// place is never empty here, because admitted returns before calling this for an empty place, so
// back() is defined.
std::string where_it_goes(const std::string& place) {
    if (place == "\\") return "paths from the root of a drive (\\...) are written in the target directory itself";
    // Example: "C:" gives "paths on drive C: are written under C/".
    if (place.back() == ':') return "paths on drive " + place + " are written under " + place.substr(0, 1) + "/";
    // Example: "Windows|" gives "Windows| paths are written under Windows/".
    return place + " paths are written under " + place.substr(0, place.size() - 1) + "/";
}

void refuse_name(const std::string& object, name_fault fault) {
    if (fault == name_fault::none) return;
    // The reason is recorded under the same code that is thrown, so the failure report prints this
    // text instead of the generic one for that code.
    set_system_reason(invalid_name, object + ": refused name (" + describe(fault) + ")");
    throw sys_error{invalid_name};
}

std::string display(const char16_t* text, std::size_t length) { return single_line(utf16_to_utf8(text, length)); }

}  // namespace

// Both CR LF pairs and lone CRs become LF, and a final LF is added when missing, so even an empty
// comment prints one empty line.
void print_comment_text(const char16_t* text, std::size_t length) {
    std::string utf8 = utf16_to_utf8(text, length);
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
        out += utf8[i] == '\r' ? '\n' : utf8[i];
    }
    if (out.empty() || out.back() != '\n') out += '\n';
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------
// The host

void posix_extraction_host::unexpected() { fail(MSG_OBJECT_PROCESSING_ERROR); }

// User| is spliced to an empty base, the target directory itself; any other ID becomes its table
// name plus a backslash, so the "Windows|" prefix is replaced by "Windows\". A splice that does
// not fit the path buffer throws name_too_long.
void posix_extraction_host::expand_ids(id_table table, char16_t* path) {
    const directory_id_table& ids = table == id_table::system ? system_id_table() : shell_id_table();
    directory_id id = directory_id::user;
    const std::size_t prefix = match_directory_id(ids, path, length_of(path), &id);
    if (prefix == 0) return;
    std::u16string base;
    if (id != directory_id::user) {
        for (const char* c = name_of(ids, id); *c != 0; ++c) base += static_cast<char16_t>(*c);
        base += u'\\';
    }
    if (!splice_directory_base(path, prefix, base.c_str(), base.size())) throw sys_error{name_too_long};
}

overwrite_answer posix_extraction_host::ask_overwrite(const std::u16string& name) {
    // The always and never policies return the all-files answers, never the per-file ones.
    switch (policy_) {
    case overwrite_policy::always: return overwrite_answer::replace_all;
    case overwrite_policy::never: return overwrite_answer::skip_all;
    case overwrite_policy::ask: break;
    }
    if (interactive_) return prompt(name);
    // said_no_terminal_ limits this notice to the first existing file.
    if (!said_no_terminal_) {
        meter_.say("zentrel: no terminal to ask on: existing files are kept (as --overwrite never)");
        said_no_terminal_ = true;
    }
    return overwrite_answer::skip_all;
}

// Loops until a recognised answer and asks again on anything else; end of input counts as quit and
// sets cancelled_, which cancel_requested then reports.
overwrite_answer posix_extraction_host::prompt(const std::u16string& name) {
    meter_.clear();
    for (;;) {
        std::fprintf(stderr, "%s exists. Replace it? [y]es, [n]o, [a]ll, [N]one, [q]uit: ",
                     display(name.c_str(), name.size()).c_str());
        std::fflush(stderr);
        // A line longer than 63 bytes is read in pieces, and each piece is taken as a separate
        // answer.
        char line[64];
        if (std::fgets(line, sizeof line, stdin) == nullptr) {
            cancelled_ = true;
            return overwrite_answer::cancel;
        }
        // strcspn finds the first CR or LF, so "y\r\n" still matches "y".
        line[std::strcspn(line, "\r\n")] = 0;
        const std::string answer = line;
        if (answer == "y" || answer == "yes") return overwrite_answer::replace;
        if (answer == "n" || answer == "no") return overwrite_answer::skip;
        if (answer == "a" || answer == "all") return overwrite_answer::replace_all;
        // Case matters: "n" skips this file, while "N" skips all of them.
        if (answer == "N" || answer == "none") return overwrite_answer::skip_all;
        if (answer == "q" || answer == "quit") {
            cancelled_ = true;
            return overwrite_answer::cancel;
        }
    }
}

// ---------------------------------------------------------------------------------------
// The filter

void extract_filter::skip(const std::string& what) {
    meter_.say("skipped: " + what);
    ++skipped_;
}

// Checks the stored name, then whether the object goes to disk: warns once per place outside
// User|, or skips it with only_user.
bool extract_filter::admitted(const std::u16string& path, bool shell_ids, const char* kind) {
    current_ = std::string(kind) + " " + display(path.c_str(), path.size());
    // The name is checked before the place is worked out, so a refused name ends the run even when
    // only_user would have skipped the object.
    refuse_name(current_, check_parcel_path(path, &system_id_table(), shell_ids ? &shell_id_table() : nullptr));
    const std::string place = place_outside_user(path, shell_ids);
    if (place.empty()) return true;
    if (only_user_) {
        skip(current_ + " (not under User|)");
        return false;
    }
    // insert's second member is true only for a new place, which gives one warning per ID or
    // drive.
    if (warned_.insert(place).second) meter_.say("zentrel: warning: " + where_it_goes(place));
    return true;
}

void extract_filter::object_started(std::uint32_t tag) {
    // Clearing here keeps an earlier object's name out of a failure that the rules raise before
    // this object sets its own name.
    current_.clear();
    rules_.object_started(tag);
}

void extract_filter::directory(std::uint32_t attributes, const char16_t* path, std::size_t length) {
    // Directories may start with a shell ID; files may not (false at begin_file).
    if (!admitted(std::u16string(path, length), true, "directory")) return;
    rules_.directory(attributes, path, length);
}

bool extract_filter::begin_file(std::uint32_t tag, std::uint32_t attributes, const file_times& times,
                                const char16_t* path, std::size_t length) {
    // Cleared first, so data of a refused or only_user-skipped file never reaches the rules.
    file_to_rules_ = false;
    if (!admitted(std::u16string(path, length), false, tag == TAG_FILE_REPLACE ? "file-replace" : "file")) {
        return false;
    }
    // It stays set even when the rules decline to write, so finish_file still reaches the rules
    // for a kept file.
    file_to_rules_ = true;
    const bool written = rules_.begin_file(tag, attributes, times, path, length);
    if (!written) skip(current_ + " (exists, kept)");
    return written;
}

void extract_filter::begin_uninstaller(std::uint32_t, const file_times&, const char16_t* name, std::size_t length) {
    file_to_rules_ = false;
    // This makes uninstall_enabled true from here on; the name is still checked even though
    // nothing is written.
    uninstall_seen_ = true;
    current_ = "uninstall " + display(name, length);
    refuse_name(current_, check_single_name(std::u16string(name, length)));
    skip("uninstaller and uninstall registration " + display(name, length));
}

void extract_filter::write_file_data(const std::uint8_t* data, std::size_t length) {
    if (file_to_rules_) rules_.write_file_data(data, length);
}

void extract_filter::finish_file(bool written) {
    if (file_to_rules_) rules_.finish_file(written);
    file_to_rules_ = false;
}

void extract_filter::shortcut_field(unsigned index, const char16_t* text, std::size_t length) {
    // Field 1 is the link path, checked against shell IDs only; field 5 reports the skip using the
    // text set from field 1.
    if (index == 1) {
        shortcut_link_.assign(text, length);
        current_ = "shortcut " + display(text, length);
        refuse_name(current_, check_parcel_path(shortcut_link_, &shell_id_table(), nullptr));
    }
    if (index == 5) skip(current_);
}

void extract_filter::colour_background(std::uint32_t, std::uint32_t, std::uint32_t) { skip("colour background"); }

// Only the kind is kept; the empty write_picture_data drops the data, and finish_picture reports
// the skip.
void extract_filter::begin_picture(const picture_object& picture) { picture_ = picture.kind; }

void extract_filter::finish_picture() {
    switch (picture_) {
    case picture_kind::background_bitmap: skip("bitmap background"); break;
    case picture_kind::metafile: skip("metafile picture"); break;
    case picture_kind::splash: skip("splash picture"); break;
    }
}

void extract_filter::comment(const char16_t* text, std::size_t length) {
    if (show_comments_) {
        meter_.clear();
        print_comment_text(text, length);
        return;
    }
    // length counts UTF-16 units, not characters.
    skip("comment (" + std::to_string(length) + " characters; --show-comments prints it)");
}

}  // namespace zentrel::cli
