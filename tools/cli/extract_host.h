// What `zentrel extract` puts around the extraction rules on Linux: the host (directory IDs
// mapped below the target directory, the overwrite answers from the option or the terminal)
// and a filter in front of the rules that decides which objects reach them.
//
// Directory IDs: User| is the target directory itself; every other ID of either table is a
// folder of its name in the target directory ("Windows|x" is DIR/Windows/x). A path without
// an ID is relative to the target directory, and an absolute one is kept below it too:
// "C:\x" is DIR/C/x, "\x" is DIR/x (posix_file_system.h). Paths that are not under User| or
// relative are warned about once per ID or drive on stderr, or skipped with only_user.
//
// Windows-only objects (shortcuts, screen backgrounds and pictures, the uninstaller and its
// registration) are reported on stderr as "skipped: ..." and not carried out; comments are
// printed on stdout with show_comments, else reported as skipped. Every stored name is checked
// as the extractor checks it (target_names.h), skipped objects included: a refused name ends
// the run with ERROR_INVALID_NAME and a reason that names the object.
#pragma once

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "core/extract/extraction_host.h"
#include "core/extract/extraction_rules.h"
#include "progress_meter.h"

namespace zentrel::cli {

enum class overwrite_policy { ask, never, always };

class posix_extraction_host : public extraction_host {
public:
    // interactive: the ask policy may prompt on the terminal (stdin, with the prompt on
    // stderr); without it, ask behaves as never and says so once.
    // Messages and the question go through the meter, which erases its bar first.
    posix_extraction_host(overwrite_policy policy, bool interactive, progress_meter& meter)
        : policy_(policy), interactive_(interactive), meter_(meter) {}

    bool cancel_requested() override { return cancelled_; }
    void prepare_target_directory() override {}
    void expand_ids(id_table table, char16_t* path) override;
    void show_file_name(const std::u16string&) override {}
    overwrite_answer ask_overwrite(const std::u16string& name) override;

    // The filter keeps the Windows desktop's objects from the rules; reaching these is a fault.
    void create_shortcut(const shortcut_fields&) override { unexpected(); }
    void colour_background(std::uint32_t, std::uint32_t, std::uint32_t) override { unexpected(); }
    void begin_picture(const picture_object&) override { unexpected(); }
    void write_picture_data(const std::uint8_t*, std::size_t) override { unexpected(); }
    void finish_picture() override { unexpected(); }
    void show_comment(const char16_t*, std::size_t) override { unexpected(); }
    void run_uninstaller_registration(const std::u16string&) override { unexpected(); }
    void register_uninstall(const std::u16string&, const std::u16string&, const std::u16string&) override {
        unexpected();
    }

private:
    [[noreturn]] static void unexpected();
    overwrite_answer prompt(const std::u16string& name);

    overwrite_policy policy_;
    bool interactive_;
    progress_meter& meter_;
    bool cancelled_ = false;
    bool said_no_terminal_ = false;
};

// The object handler the parser feeds: checks names, skips what Linux cannot carry out or
// what only_user keeps out, and hands the rest to the rules.
class extract_filter : public object_handler {
public:
    extract_filter(extraction_rules& rules, progress_meter& meter, bool only_user, bool show_comments)
        : rules_(rules), meter_(meter), only_user_(only_user), show_comments_(show_comments) {}

    // The object being worked on ("file User|a.txt"), for a failure's report; empty between
    // objects.
    const std::string& current_object() const { return current_; }
    std::uint64_t skipped_objects() const { return skipped_; }

    void object_started(std::uint32_t tag) override;
    bool uninstall_enabled() const override { return uninstall_seen_; }
    void directory(std::uint32_t attributes, const char16_t* path, std::size_t length) override;
    bool begin_file(std::uint32_t tag, std::uint32_t attributes, const file_times& times, const char16_t* path,
                    std::size_t length) override;
    void begin_uninstaller(std::uint32_t attributes, const file_times& times, const char16_t* name,
                           std::size_t length) override;
    void write_file_data(const std::uint8_t* data, std::size_t length) override;
    void finish_file(bool written) override;
    void shortcut_field(unsigned index, const char16_t* text, std::size_t length) override;
    void colour_background(std::uint32_t first, std::uint32_t second, std::uint32_t gradient) override;
    void begin_picture(const picture_object& picture) override;
    void write_picture_data(const std::uint8_t*, std::size_t) override {}
    void finish_picture() override;
    void comment(const char16_t* text, std::size_t length) override;

private:
    bool admitted(const std::u16string& path, bool shell_ids, const char* kind);
    void skip(const std::string& what);

    extraction_rules& rules_;
    progress_meter& meter_;
    bool only_user_;
    bool show_comments_;
    std::string current_;
    bool file_to_rules_ = false;  // the current file's data goes to the rules
    bool uninstall_seen_ = false;
    std::u16string shortcut_link_;
    picture_kind picture_ = picture_kind::splash;
    std::set<std::string> warned_;
    std::uint64_t skipped_ = 0;
};

// Prints a parcel text (a comment) on stdout in UTF-8 with line ends as "\n".
void print_comment_text(const char16_t* text, std::size_t length);

}  // namespace zentrel::cli
