// A plaintext object stream through the object parser into the extraction rules over the
// in-memory file system, with a test host. The input:
//   bytes 0-3  the overwrite answers (u32, little-endian): the k-th question is answered with
//              ((answers >> 3 * (k % 10)) & 7) % 5, in the order replace, replace all, skip,
//              skip all, cancel
//   byte 4     what exists before the run: bit 0 C:\target\a.txt, bit 1 a read-only
//              C:\target\ro.txt, bit 2 the directory C:\target\d, bit 3 C:\windows\ztuns.exe,
//              bit 4 C:\target\b, bit 5 an uninstall log C:\windows\app.asu
//   byte 5     the file-system operation that fails with "access denied" (1 = the first;
//              0 = none), to reach the rules' ways out
//   the rest   the object stream
//
// The host expands "User|" to C:\target\ and "Windows|" to C:\windows\, every other ID of
// either table to C:\other\; the harness makes these roots first. A stored path with
// no ID is absolute or relative by design (target_names.h allows a leading drive there), so
// it is not held to the roots; every other one is. The invariants:
//   - every path the file system holds afterwards is one the harness made, lies below a root
//     with no component that climbs or that Windows would change ("." "..", trailing dot or
//     blank, ':'), or was made for an object whose stored path has no ID (and then has such
//     components neither, past its drive);
//   - the same holds for a shortcut's link when the host is asked to create it;
//   - an existing file of a "file" object (not file-replace) is replaced only after
//     the person answered Replace or Replace All for it, or Replace All before;
//   - the uninstaller goes to C:\windows\ztuns.exe, its log to C:\windows\<name>.asu for an
//     acceptable single name (or none: ".asu");
//   - files counted as decrypted are the files begun for writing; no file stays open once the
//     rules are gone;
//   - the run ends only with fatal_failure or sys_error (or completes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/base/byte_order.h"
#include "core/base/errors.h"
#include "core/extract/extraction_rules.h"
#include "core/extract/memory_file_system.h"
#include "core/extract/target_names.h"
#include "core/objects/directory_id_table.h"
#include "core/objects/object_stream.h"
#include "core/objects/object_tags.h"

namespace {

using zentrel::directory_id_table;
using zentrel::overwrite_answer;

void require(bool condition) {
    if (!condition) std::abort();
}

std::u16string widen(const char* text) { return std::u16string(text, text + std::strlen(text)); }

// The memory file system's way of comparing names: '\' for '/', ASCII lower case.
std::u16string folded(const std::u16string& path) {
    std::u16string key = path;
    for (char16_t& c : key) {
        if (c == u'/') c = u'\\';
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    }
    return key;
}

// No component that climbs or that Windows would change, and no stream colon.
bool clean_components(const std::u16string& rest) {
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = rest.find_first_of(u"\\/", start);
        if (end == std::u16string::npos) end = rest.size();
        const std::u16string component = rest.substr(start, end - start);
        if (component == u"." || component == u"..") return false;
        if (!component.empty() && (component.back() == u'.' || component.back() == u' ')) return false;
        if (component.find(u':') != std::u16string::npos) return false;
        start = end + 1;
    }
    return true;
}

// The directories the host's IDs lead to, made before the run.
class roots {
public:
    roots() {
        add(u"C:\\target\\");
        add(u"C:\\windows\\");
        add(u"C:\\other\\");
    }

    // The base an ID stands for.
    std::u16string base_of(const char* id_name) const {
        const std::u16string name = widen(id_name);
        if (name == u"User") return made_[0];
        if (name == u"Windows") return made_[1];
        return made_[2];
    }

    bool holds(const std::u16string& path) const {
        const std::u16string key = folded(path);
        for (const std::u16string& base : bases_) {
            if (key.compare(0, base.size(), base) == 0) return clean_components(key.substr(base.size()));
        }
        return false;
    }

    void make(zentrel::memory_file_system& files) const {
        for (const std::u16string& base : made_) files.add_directory(base.substr(0, base.size() - 1));
    }

private:
    void add(const std::u16string& base) {
        made_.push_back(base);
        bases_.push_back(folded(base));
    }
    std::vector<std::u16string> made_;   // as the host writes them
    std::vector<std::u16string> bases_;  // folded, for comparing
};

const roots& the_roots() {
    static const roots instance;
    return instance;
}

// What the object being carried out is, as the gate saw it arrive.
struct current_object {
    std::uint32_t tag = 0;
    bool without_id = false;   // its stored path starts with no ID of the tables its kind takes
    unsigned asks_before = 0;  // overwrite questions asked before its path arrived
    std::u16string path;       // a file's stored path: where its temporary file is moved to
};

class test_host : public zentrel::extraction_host {
public:
    test_host(std::uint32_t answers, const current_object& current) : answers_(answers), current_(current) {}

    // Cancel in the overwrite prompt stops the run before the next object, as the run does.
    bool cancel_requested() override { return cancelled; }
    void prepare_target_directory() override {}

    void expand_ids(zentrel::id_table table, char16_t* path) override {
        const directory_id_table& ids =
            table == zentrel::id_table::system ? zentrel::system_id_table() : zentrel::shell_id_table();
        zentrel::directory_id id;
        const std::size_t taken = zentrel::match_directory_id(ids, path, std::char_traits<char16_t>::length(path), &id);
        if (taken == 0) return;
        const char* name = nullptr;
        for (std::size_t i = 0; i < ids.count; ++i) {
            if (ids.entries[i].id == id) name = ids.entries[i].name;
        }
        require(name != nullptr);
        const std::u16string base = the_roots().base_of(name);
        if (!zentrel::splice_directory_base(path, taken, base.c_str(), base.size())) throw zentrel::sys_error{206};
    }

    void show_file_name(const std::u16string& name) override {
        require(name.find_first_of(u"\\/") == std::u16string::npos);
    }

    overwrite_answer ask_overwrite(const std::u16string&) override {
        static const overwrite_answer order[] = {overwrite_answer::replace, overwrite_answer::replace_all,
                                                 overwrite_answer::skip, overwrite_answer::skip_all,
                                                 overwrite_answer::cancel};
        const overwrite_answer answer = order[((answers_ >> (3 * (asks % 10))) & 7) % 5];
        ++asks;
        last_answer = answer;
        if (answer == overwrite_answer::cancel) cancelled = true;
        if (!all_answer_given && (answer == overwrite_answer::replace_all || answer == overwrite_answer::skip_all ||
                                  answer == overwrite_answer::cancel)) {
            all_answer_given = true;
            all_answer = answer;
        }
        return answer;
    }

    void create_shortcut(const zentrel::shortcut_fields& shortcut) override {
        require(the_roots().holds(shortcut.link) || (current_.without_id && clean_past_drive(shortcut.link)));
    }
    void colour_background(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void begin_picture(const zentrel::picture_object&) override {}
    void write_picture_data(const std::uint8_t* data, std::size_t length) override {
        require(length > 0);
        sink_ += data[0] + data[length - 1];
    }
    void finish_picture() override {}
    void show_comment(const char16_t* text, std::size_t length) override {
        require(text[length] == 0);
        for (std::size_t i = 0; i < length; ++i) sink_ += text[i];
    }
    void run_uninstaller_registration(const std::u16string& uninstaller_path) override {
        require(folded(uninstaller_path) == u"c:\\windows\\ztuns.exe");
    }
    void register_uninstall(const std::u16string& name, const std::u16string& uninstaller_path,
                            const std::u16string& log_path) override {
        // An empty name is allowed: the system registers it under a new GUID, its log is ".asu".
        require(zentrel::check_single_name(name) == zentrel::name_fault::none);
        require(folded(uninstaller_path) == u"c:\\windows\\ztuns.exe");
        require(folded(log_path) == folded(u"C:\\windows\\" + name + u".asu"));
    }

    // A path without an ID, with its drive set aside, has only acceptable components.
    static bool clean_past_drive(const std::u16string& path) {
        const bool drive = path.size() >= 2 && path[1] == u':';
        return clean_components(drive ? path.substr(2) : path);
    }

    unsigned asks = 0;
    bool cancelled = false;
    overwrite_answer last_answer = overwrite_answer::cancel;
    bool all_answer_given = false;
    overwrite_answer all_answer = overwrite_answer::cancel;

private:
    std::uint32_t answers_;
    const current_object& current_;
    volatile std::uint32_t sink_ = 0;
};

bool starts_with_id(const char16_t* path, std::size_t length, const directory_id_table& table) {
    zentrel::directory_id id;
    return zentrel::match_directory_id(table, path, length, &id) != 0;
}

// Sits between the parser and the rules: notes what each object is before the rules see it.
class gate : public zentrel::object_handler {
public:
    gate(zentrel::object_handler& rules, current_object& current, const test_host& host)
        : rules_(rules), current_(current), host_(host) {}

    void object_started(std::uint32_t tag) override {
        current_ = current_object{};
        current_.tag = tag;
        rules_.object_started(tag);
    }
    bool uninstall_enabled() const override { return rules_.uninstall_enabled(); }
    void directory(std::uint32_t attributes, const char16_t* path, std::size_t length) override {
        current_.without_id = !starts_with_id(path, length, zentrel::system_id_table()) &&
                              !starts_with_id(path, length, zentrel::shell_id_table());
        rules_.directory(attributes, path, length);
    }
    bool begin_file(std::uint32_t tag, std::uint32_t attributes, const zentrel::file_times& times,
                    const char16_t* path, std::size_t length) override {
        current_.tag = tag;
        current_.without_id = !starts_with_id(path, length, zentrel::system_id_table());
        current_.asks_before = host_.asks;
        current_.path.assign(path, length);
        const bool written = rules_.begin_file(tag, attributes, times, path, length);
        if (written) ++files_begun;
        return written;
    }
    void begin_uninstaller(std::uint32_t attributes, const zentrel::file_times& times, const char16_t* name,
                           std::size_t length) override {
        current_.tag = zentrel::TAG_UNINSTALL;
        current_.without_id = false;
        rules_.begin_uninstaller(attributes, times, name, length);
    }
    void write_file_data(const std::uint8_t* data, std::size_t length) override { rules_.write_file_data(data, length); }
    void finish_file(bool written) override { rules_.finish_file(written); }
    void file_data_length(std::uint64_t length) override { rules_.file_data_length(length); }
    void shortcut_field(unsigned index, const char16_t* text, std::size_t length) override {
        if (index == 1) current_.without_id = !starts_with_id(text, length, zentrel::shell_id_table());
        rules_.shortcut_field(index, text, length);
    }
    void colour_background(std::uint32_t first, std::uint32_t second, std::uint32_t gradient) override {
        rules_.colour_background(first, second, gradient);
    }
    void begin_picture(const zentrel::picture_object& picture) override { rules_.begin_picture(picture); }
    void write_picture_data(const std::uint8_t* data, std::size_t length) override {
        rules_.write_picture_data(data, length);
    }
    void finish_picture() override { rules_.finish_picture(); }
    void comment(const char16_t* text, std::size_t length) override { rules_.comment(text, length); }

    std::uint32_t files_begun = 0;

private:
    zentrel::object_handler& rules_;
    current_object& current_;
    const test_host& host_;
};

// Watches every file-system operation before it happens (and makes the chosen one fail).
class watcher {
public:
    watcher(zentrel::memory_file_system& files, const current_object& current, const test_host& host,
            unsigned fail_at)
        : files_(files), current_(current), host_(host), fail_at_(fail_at) {}

    std::int32_t operator()(const char* operation, const std::u16string& path) {
        const std::string name = operation;
        if (name == "create_directory" || name == "open") check_place(path);
        // A file is written under a temporary name and then moved to its stored path, which
        // for an object without an ID is the path itself.
        if (name == "rename") {
            if (!the_roots().holds(path)) check_place(current_.path);
            check_consent(destination_of(path));
        }
        ++operations_;
        return operations_ == fail_at_ ? 5 : 0;
    }

    // Paths made outside the roots, for objects whose stored path has no ID.
    std::set<std::u16string> outside;

private:
    void check_place(const std::u16string& path) {
        if (the_roots().holds(path)) return;
        require(current_.without_id && test_host::clean_past_drive(path));
        // A directory is made without one trailing separator.
        std::u16string made = folded(path);
        if (!made.empty() && made.back() == u'\\') made.pop_back();
        outside.insert(made);
    }

    // Where a file's temporary file is moved: the same directory, under the last name of the
    // file's stored path.
    std::u16string destination_of(const std::u16string& temporary) const {
        const std::size_t directory_end = temporary.find_last_of(u'\\');
        const std::size_t name_start = current_.path.find_last_of(u"\\|:");
        const std::u16string directory = directory_end == std::u16string::npos ? u"" : temporary.substr(0, directory_end + 1);
        return directory + (name_start == std::u16string::npos ? current_.path : current_.path.substr(name_start + 1));
    }

    // An existing file of a "file" object is replaced only with the person's consent.
    void check_consent(const std::u16string& path) {
        const zentrel::memory_file_system::entry* existing = files_.lookup(path);
        if (existing == nullptr || current_.tag != zentrel::TAG_FILE_ASK) return;
        if (host_.asks > current_.asks_before) {
            require(host_.last_answer == overwrite_answer::replace || host_.last_answer == overwrite_answer::replace_all);
        } else {
            require(host_.all_answer_given && host_.all_answer == overwrite_answer::replace_all);
        }
    }

    zentrel::memory_file_system& files_;
    const current_object& current_;
    const test_host& host_;
    unsigned fail_at_;
    unsigned operations_ = 0;
};

// What exists before the run, chosen by byte 4.
std::set<std::u16string> prepare(zentrel::memory_file_system& files, std::uint8_t existing) {
    the_roots().make(files);
    const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    if (existing & 0x01) files.add_file(u"C:\\target\\a.txt", old);
    if (existing & 0x02) files.add_file(u"C:\\target\\ro.txt", old, 0x01);
    if (existing & 0x04) files.add_directory(u"C:\\target\\d");
    if (existing & 0x08) files.add_file(u"C:\\windows\\ztuns.exe", old);
    if (existing & 0x10) files.add_file(u"C:\\target\\b", old);
    if (existing & 0x20) files.add_file(u"C:\\windows\\app.asu", old);
    std::set<std::u16string> made;
    for (const std::u16string& path : files.paths()) made.insert(folded(path));
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    const std::uint32_t answers = zentrel::load_le32(data);
    const std::uint8_t existing = data[4];
    const unsigned fail_at = data[5];
    data += 6;
    size -= 6;

    zentrel::memory_file_system files;
    const std::set<std::u16string> made_first = prepare(files, existing);
    current_object current;
    test_host host(answers, current);
    zentrel::extraction_counts counts;
    watcher watch(files, current, host, fail_at);
    files.set_fault([&watch](const char* operation, const std::u16string& path) { return watch(operation, path); });
    std::uint32_t files_begun = 0;
    {
        zentrel::extraction_rules rules(files, host, counts);
        gate objects(rules, current, host);
        zentrel::object_parser parser(objects);
        try {
            parser.reset();
            parser.feed(data, size);
            parser.check_end();
            // The uninstall log is written after every object: none is current any more.
            current = current_object{};
            rules.complete_uninstall_registration();
        } catch (const zentrel::fatal_failure&) {
        } catch (const zentrel::sys_error&) {
        }
        files_begun = objects.files_begun;
    }
    files.set_fault(nullptr);

    require(counts.files_decrypted == files_begun);
    for (const std::u16string& path : files.paths()) {
        const std::u16string key = folded(path);
        require(made_first.count(key) != 0 || the_roots().holds(path) || watch.outside.count(key) != 0);
        require(!files.lookup(path)->open_for_writing);
    }
    return 0;
}
