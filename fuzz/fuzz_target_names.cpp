// Stored names through the name check (core/extract/target_names.h). The first input byte
// chooses the ID tables given to check_parcel_path (bit 0 the system table, bit 1 the shell
// table, bit 2 their order); the rest is the name in code units: a byte below 0xFF is the unit
// of that value, 0xFF takes the next two bytes as one unit (little-endian).
//
// Each verdict is compared with a plain reading of the header's rules, both ways:
//   check_component: refused exactly when the component is "..", holds a separator, a
//     control character or < > " | ? * :, ends with '.' or ' ', or is a device name;
//   check_single_name: the same as check_component, so a separator is never accepted;
//   check_parcel_path: after the ID of the first table that starts it (or, with none, after
//     a leading drive "X:"), every component must pass; so an accepted path has no ".."
//     component, no component ending in '.' or ' ', no device name, no control character or
//     < > " | ? *, and no ':' but that of a leading drive when it starts with no ID.
// An accepted path with an ID is also resolved as Windows resolves names below a base
// ("." and ".." steps, trailing dots and blanks dropped): it must stay below the base.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/extract/target_names.h"
#include "core/objects/directory_id_table.h"

namespace {

using zentrel::name_fault;

void require(bool condition) {
    if (!condition) std::abort();
}

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool is_forbidden(char16_t c) {
    return c < 32 || c == u'<' || c == u'>' || c == u'"' || c == u'|' || c == u'?' || c == u'*' || c == u':';
}

// The part before the first dot, without the blanks in front of that dot, in upper case.
bool is_device(const std::u16string& component) {
    std::u16string base;
    for (char16_t c : component) {
        if (c == u'.') break;
        base.push_back(upper(c));
    }
    while (!base.empty() && base.back() == u' ') base.pop_back();
    for (const char16_t* name : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"}) {
        if (base == name) return true;
    }
    if (base.size() != 4 || base[3] < u'1' || base[3] > u'9') return false;
    return base.compare(0, 3, u"COM") == 0 || base.compare(0, 3, u"LPT") == 0;
}

bool component_acceptable(const std::u16string& component) {
    if (component.empty()) return true;
    if (component == u"..") return false;
    for (char16_t c : component) {
        if (is_separator(c) || is_forbidden(c)) return false;
    }
    if (component.back() == u'.' || component.back() == u' ') return false;
    return !is_device(component);
}

std::vector<std::u16string> components_of(const std::u16string& path) {
    std::vector<std::u16string> parts(1);
    for (char16_t c : path) {
        if (is_separator(c)) {
            parts.emplace_back();
        } else {
            parts.back().push_back(c);
        }
    }
    return parts;
}

bool rest_acceptable(const std::u16string& rest) {
    for (const std::u16string& component : components_of(rest)) {
        if (!component_acceptable(component)) return false;
    }
    return true;
}

// Code units an ID of the table takes at the start of the path ("Name|", any ASCII case).
std::size_t id_length(const zentrel::directory_id_table& table, const std::u16string& path) {
    for (std::size_t i = 0; i < table.count; ++i) {
        const std::string name = table.entries[i].name;
        if (path.size() <= name.size() || path[name.size()] != u'|') continue;
        bool same = true;
        for (std::size_t k = 0; k < name.size() && same; ++k) same = upper(path[k]) == upper(static_cast<char16_t>(name[k]));
        if (same) return name.size() + 1;
    }
    return 0;
}

// True when a path below a base never climbs above it as Windows resolves it, read
// pessimistically: a component of dots and blanks only with two dots or more climbs one level
// (Windows drops trailing dots and blanks), one with fewer stays, any other goes one down.
bool stays_below_base(const std::u16string& rest) {
    long depth = 0;
    for (const std::u16string& component : components_of(rest)) {
        if (component.find_first_not_of(u". ") != std::u16string::npos) {
            ++depth;
            continue;
        }
        std::size_t dots = 0;
        for (char16_t c : component) dots += c == u'.' ? 1 : 0;
        if (dots >= 2 && --depth < 0) return false;
    }
    return true;
}

void check_path(const std::u16string& path, const zentrel::directory_id_table* first,
                const zentrel::directory_id_table* second) {
    const name_fault fault = zentrel::check_parcel_path(path, first, second);
    std::size_t taken = 0;
    for (const zentrel::directory_id_table* table : {first, second}) {
        if (table != nullptr && taken == 0) taken = id_length(*table, path);
    }
    const bool drive = taken == 0 && path.size() >= 2 && path[1] == u':' && upper(path[0]) >= u'A' &&
                       upper(path[0]) <= u'Z';
    const std::u16string rest = path.substr(taken != 0 ? taken : (drive ? 2 : 0));
    const bool acceptable = rest_acceptable(rest);
    require((fault == name_fault::none) == acceptable);
    if (fault != name_fault::none) return;

    // What an accepted path cannot hold, whatever the route above.
    for (std::size_t i = 0; i < rest.size(); ++i) require(!is_forbidden(rest[i]));
    for (const std::u16string& component : components_of(rest)) {
        require(component != u".." && component != u".");
        require(component.empty() || (component.back() != u'.' && component.back() != u' '));
        require(component.empty() || !is_device(component));
    }
    if (taken != 0) require(stays_below_base(rest));
}

std::u16string decode(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != 0xFF) {
            text.push_back(data[i]);
        } else if (i + 2 < size) {
            text.push_back(static_cast<char16_t>(data[i + 1] | (data[i + 2] << 8)));
            i += 2;
        }
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t choice = data[0];
    const std::u16string name = decode(data + 1, size - 1);

    const name_fault component = zentrel::check_component(name);
    require((component == name_fault::none) == component_acceptable(name));
    require(zentrel::check_single_name(name) == component);
    for (char16_t c : name) require(component != name_fault::none || !is_separator(c));

    const zentrel::directory_id_table* system = (choice & 1) ? &zentrel::system_id_table() : nullptr;
    const zentrel::directory_id_table* shell = (choice & 2) ? &zentrel::shell_id_table() : nullptr;
    if (choice & 4) {
        check_path(name, shell, system);
    } else {
        check_path(name, system, shell);
    }
    return 0;
}
