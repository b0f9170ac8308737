/*
 * Checks stored names one component at a time and returns the first fault met. check_parcel_path
 * sets aside a leading directory ID found by match_directory_id in the first table that has one.
 * check_stored_path splits the rest on '\' and '/', and check_component applies the rules in a
 * fixed order. describe turns a fault into text for messages.
 */
#include "core/extract/target_names.h"

namespace zentrel {

namespace {

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

char16_t ascii_upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool is_forbidden(char16_t c) {
    if (c < 32) return true;
    switch (c) {
    case u'<': case u'>': case u'"': case u'|': case u'?': case u'*': case u':':
        return true;
    default:
        return false;
    }
}

// The device names Windows keeps in every directory: the name before its first dot, without
// the blanks before that dot, compared without regard to case.
bool is_device_name(const std::u16string& component) {
    // Without a dot, find gives npos and the whole component is the base; "nul .txt" gives base
    // "nul ", trimmed to "nul", folded to "NUL", a device.
    std::u16string base = component.substr(0, component.find(u'.'));
    while (!base.empty() && base.back() == u' ') base.pop_back();
    for (char16_t& c : base) c = ascii_upper(c);
    static const char16_t* const plain[] = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
    for (const char16_t* name : plain) {
        if (base == name) return true;
    }
    // Only one digit from 1 to 9 after COM or LPT counts, so "COM0" and "COM10" pass.
    const bool numbered = base.size() == 4 && base[3] >= u'1' && base[3] <= u'9';
    return numbered && (base.compare(0, 3, u"COM") == 0 || base.compare(0, 3, u"LPT") == 0);
}

bool is_drive(const std::u16string& path) {
    return path.size() >= 2 && path[1] == u':' && ascii_upper(path[0]) >= u'A' && ascii_upper(path[0]) <= u'Z';
}

}  // namespace

name_fault check_component(const std::u16string& component) {
    if (component.empty()) return name_fault::none;
    // ".." is matched before the character and trailing checks, so it reports step_up, while "."
    // and "..." fall to trailing_dot_or_blank.
    if (component == u"..") return name_fault::step_up;
    for (char16_t c : component) {
        if (is_separator(c) || is_forbidden(c)) return name_fault::forbidden_character;
    }
    if (component.back() == u'.' || component.back() == u' ') return name_fault::trailing_dot_or_blank;
    if (is_device_name(component)) return name_fault::device_name;
    return name_fault::none;
}

name_fault check_stored_path(const std::u16string& rest, bool may_start_with_drive) {
    // A drive is skipped by its two units, so the colon of "C:\a" is never checked; without
    // may_start_with_drive the component "C:" is refused for its colon.
    std::size_t start = may_start_with_drive && is_drive(rest) ? 2 : 0;
    // The bound includes rest.size(), so a trailing separator or an empty rest yields a last empty
    // component, which passes: "C:\a\" gives "", "a", "".
    while (start <= rest.size()) {
        std::size_t end = start;
        while (end < rest.size() && !is_separator(rest[end])) ++end;
        const name_fault fault = check_component(rest.substr(start, end - start));
        if (fault != name_fault::none) return fault;
        start = end + 1;
    }
    return name_fault::none;
}

name_fault check_parcel_path(const std::u16string& path, const directory_id_table* first,
                             const directory_id_table* second) {
    for (const directory_id_table* table : {first, second}) {
        if (table == nullptr) continue;
        directory_id id;
        const std::size_t taken = match_directory_id(*table, path.c_str(), path.size(), &id);
        // The rest after a matched ID is checked with no drive allowed; the second table is tried
        // only when the first is null or matches nothing.
        if (taken != 0) return check_stored_path(path.substr(taken), false);
    }
    return check_stored_path(path, true);
}

// A separator counts as a forbidden character here, so "a\b" is refused, while an empty name
// passes.
name_fault check_single_name(const std::u16string& name) { return check_component(name); }

const char* describe(name_fault fault) {
    switch (fault) {
    case name_fault::none: return "acceptable";
    case name_fault::step_up: return "a \"..\" step out of its directory";
    case name_fault::trailing_dot_or_blank: return "a name ending with a dot or a blank, which Windows would change";
    case name_fault::device_name: return "a name Windows keeps for a device (CON, NUL, COM1, ...)";
    case name_fault::forbidden_character: return "a character Windows does not allow in names";
    }
    // Reached only for a value outside the enumerators.
    return "refused";
}

}  // namespace zentrel
