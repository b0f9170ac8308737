/*
 * Holds every directory and file in one map keyed by a case-folded, backslash-only form of its
 * path, while each entry keeps the spelling it was made with. Each operation first asks the
 * optional fault function, then applies the Win32 rule it copies and either raises that rule's
 * code or changes the map. Files opened for writing are handed out as open_file objects, which
 * find their entry again by key on every call and clear its open_for_writing mark when closed or
 * destroyed. remove and rename refuse a marked entry.
 */
#include "core/extract/memory_file_system.h"

#include <utility>

#include "core/base/errors.h"
#include "core/extract/target_paths.h"

namespace zentrel {

namespace {

// The Win32 codes of what the system would refuse.
enum : std::int32_t {
    code_file_not_found = 2,
    code_path_not_found = 3,
    code_access_denied = 5,
    code_sharing_violation = 32,
    code_file_exists = 80,
    code_invalid_name = 123,
    code_already_exists = 183,
};

constexpr std::uint32_t read_only_attribute = 0x01;
constexpr std::uint32_t directory_attribute = 0x10;

bool ends_with_separator(const std::u16string& path) {
    return !path.empty() && (path.back() == u'\\' || path.back() == u'/');
}

}  // namespace

class memory_file_system::open_file : public output_file {
public:
    open_file(memory_file_system& owner, std::u16string key) : owner_(owner), key_(std::move(key)) {}
    // Destruction releases without asking the fault function, so it never raises.
    ~open_file() override { release(); }

    void write(const std::uint8_t* data, std::size_t length) override {
        entry& file = current("write");
        file.content.insert(file.content.end(), data, data + length);
    }
    void set_times(const file_times& times) override { current("set_times").times = times; }
    void close() override {
        // A fault on close raises before release, so the entry stays marked open until the object
        // is destroyed.
        current("close");
        release();
    }

private:
    // The entry is looked up by key on each call rather than held, so an entry no longer in the
    // map gives SYS_INVALID_HANDLE; the fault function sees the entry's own spelling of the path.
    entry& current(const char* operation) {
        if (closed_) throw sys_error{SYS_INVALID_HANDLE};
        auto found = owner_.entries_.find(key_);
        if (found == owner_.entries_.end()) throw sys_error{SYS_INVALID_HANDLE};
        owner_.check(operation, found->second.path);
        return found->second;
    }
    void release() {
        // closed_ lets release act once, so close followed by destruction clears the mark only the
        // first time.
        if (closed_) return;
        closed_ = true;
        auto found = owner_.entries_.find(key_);
        if (found != owner_.entries_.end()) found->second.open_for_writing = false;
    }

    memory_file_system& owner_;
    std::u16string key_;
    bool closed_ = false;
};

// Only 'A' to 'Z' are folded and '/' becomes '\', so "C:/Dir/X.txt" and "c:\dir\x.txt" share the
// key "c:\dir\x.txt"; other letters keep their case.
std::u16string memory_file_system::key_of(const std::u16string& path) {
    std::u16string key = path;
    for (char16_t& c : key) {
        if (c == u'/') c = u'\\';
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return key;
}

memory_file_system::entry* memory_file_system::find_entry(const std::u16string& path) {
    auto found = entries_.find(key_of(path));
    return found == entries_.end() ? nullptr : &found->second;
}

const memory_file_system::entry* memory_file_system::lookup(const std::u16string& path) const {
    auto found = entries_.find(key_of(path));
    return found == entries_.end() ? nullptr : &found->second;
}

void memory_file_system::check(const char* operation, const std::u16string& path) {
    if (!fault_) return;
    const std::int32_t code = fault_(operation, path);
    if (code != 0) throw sys_error{code};
}

// Raises ERROR_PATH_NOT_FOUND (3) when the parent is missing or is a file; when
// parent_directory_of gives an empty parent, nothing is required.
void memory_file_system::require_parent(const std::u16string& path) {
    const std::u16string parent = parent_directory_of(path);
    if (parent.empty()) return;
    const entry* holder = find_entry(parent);
    if (holder == nullptr || !holder->directory) throw sys_error{code_path_not_found};
}

entry_kind memory_file_system::find(const char16_t* path) {
    const std::u16string name(path);
    check("find", name);
    // Wildcards are refused with ERROR_INVALID_NAME (123) before any lookup.
    if (name.find_first_of(u"*?") != std::u16string::npos) throw sys_error{code_invalid_name};
    if (ends_with_separator(name)) return entry_kind::none;
    const entry* found = find_entry(name);
    if (found == nullptr) return entry_kind::none;
    return found->directory ? entry_kind::directory : entry_kind::file;
}

void memory_file_system::create_directory(const char16_t* path) {
    std::u16string name(path);
    check("create_directory", name);
    // One trailing separator is dropped, so "C:\a\" makes "C:\a"; an empty name, or any entry
    // already under the key, file or directory, gives ERROR_ALREADY_EXISTS (183).
    if (ends_with_separator(name)) name.pop_back();
    if (name.empty() || find_entry(name) != nullptr) throw sys_error{code_already_exists};
    require_parent(name);
    entry made;
    made.path = name;
    made.directory = true;
    made.attributes = directory_attribute;
    entries_[key_of(name)] = made;
}

std::unique_ptr<output_file> memory_file_system::open_for_writing(const char16_t* path, create_mode mode,
                                                                 bool) {
    const std::u16string name(path);
    check("open", name);
    if (ends_with_separator(name)) throw sys_error{code_path_not_found};
    require_parent(name);
    entry* existing = find_entry(name);
    if (existing != nullptr) {
        // Checks run in this order: a directory or read-only entry gives 5 before an open one
        // gives 32 and before create_new gives 80, so creating new over a directory reports access
        // denied, which replacement_file::name_is_taken resolves with find.
        if (existing->directory || (existing->attributes & read_only_attribute) != 0) {
            throw sys_error{code_access_denied};
        }
        if (existing->open_for_writing) throw sys_error{code_sharing_violation};
        if (mode == create_mode::create_new) throw sys_error{code_file_exists};
        // Truncating clears only the content; the entry's attributes and times stay.
        existing->content.clear();
        existing->open_for_writing = true;
    } else {
        if (mode == create_mode::truncate_existing) throw sys_error{code_file_not_found};
        entry made;
        made.path = name;
        made.attributes = 0x20;
        made.open_for_writing = true;
        entries_[key_of(name)] = made;
    }
    return std::make_unique<open_file>(*this, key_of(name));
}

void memory_file_system::set_attributes(const char16_t* path, std::uint32_t attributes) {
    const std::u16string name(path);
    check("set_attributes", name);
    entry* found = find_entry(name);
    if (found == nullptr) throw sys_error{code_file_not_found};
    // Directories always keep bit 0x10 and files never get it: 0x01 on a directory becomes 0x11,
    // and 0x31 on a file becomes 0x21.
    found->attributes = found->directory ? (attributes | directory_attribute) : (attributes & ~directory_attribute);
}

void memory_file_system::remove(const char16_t* path) {
    const std::u16string name(path);
    check("remove", name);
    entry* found = find_entry(name);
    if (found == nullptr) throw sys_error{code_file_not_found};
    // A read-only file cannot be removed, which is why replacement_file::discard sets 0x80 before
    // removing; a directory is never removed here.
    if (found->directory || (found->attributes & read_only_attribute) != 0) throw sys_error{code_access_denied};
    if (found->open_for_writing) throw sys_error{code_sharing_violation};
    entries_.erase(key_of(name));
}

void memory_file_system::rename(const char16_t* from, const char16_t* to) {
    const std::u16string source(from);
    const std::u16string target(to);
    // Only the source path is shown to the fault function.
    check("rename", source);
    entry* moving = find_entry(source);
    if (moving == nullptr) throw sys_error{code_file_not_found};
    if (moving->open_for_writing) throw sys_error{code_sharing_violation};
    require_parent(target);
    entry* replaced = find_entry(target);
    if (replaced != nullptr && (replaced->directory || (replaced->attributes & read_only_attribute) != 0 ||
                                replaced->open_for_writing)) {
        throw sys_error{code_access_denied};
    }
    // The entry is copied before the erase because moving points into the map and is invalid once
    // its key is erased; the copy then takes the target key, overwriting any file replaced.
    entry moved = *moving;
    moved.path = target;
    entries_.erase(key_of(source));
    entries_[key_of(target)] = moved;
}

// Test set-up skips the fault function and every rule: no parent is needed, and an entry already
// under the key is overwritten.
void memory_file_system::add_directory(const std::u16string& path) {
    entry made;
    made.path = path;
    made.directory = true;
    made.attributes = directory_attribute;
    entries_[key_of(path)] = made;
}

void memory_file_system::add_file(const std::u16string& path, const std::vector<std::uint8_t>& content,
                                  std::uint32_t attributes) {
    entry made;
    made.path = path;
    made.content = content;
    made.attributes = attributes;
    entries_[key_of(path)] = made;
}

// Entries come in the code-unit order of their folded keys, but each path returned is the spelling
// it was made with.
std::vector<std::u16string> memory_file_system::paths() const {
    std::vector<std::u16string> all;
    for (const auto& [key, held] : entries_) all.push_back(held.path);
    return all;
}

}  // namespace zentrel
