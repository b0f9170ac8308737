// Which stored names may reach the file system: a table of paths as a parcel could hold them,
// written by hand as an attacker would, with the verdict for each.
#include "core/extract/target_names.h"

#include <gtest/gtest.h>

#include <string>

namespace zentrel {
namespace {

std::string narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

struct path_case {
    std::u16string path;
    name_fault expected;
};

TEST(check_parcel_path, refuses_what_would_leave_the_directory_or_change_on_the_way) {
    const path_case cases[] = {
        // Ordinary names, and what stays allowed.
        {u"User|docs\\a.txt", name_fault::none},
        {u"User|", name_fault::none},
        {u"User|dir\\", name_fault::none},                      // a trailing separator: empty component
        {u"User|a\\\\b", name_fault::none},                     // a doubled one
        {u"User|.profile", name_fault::none},                   // a leading dot is a name
        {u"User|a..b\\c.d.e", name_fault::none},
        {u"User|\u65e5\u672c\u8a9e.txt", name_fault::none},     // beyond the ANSI code page
        {u"User|..\uff3c..\uff3cx.txt", name_fault::none},      // fullwidth backslash: a character, not a step
        {u"User|console.txt", name_fault::none},
        {u"User|COM10", name_fault::none},
        {u"User|LPT0", name_fault::none},
        {u"C:\\Program Files\\x", name_fault::none},          // no ID: a drive may start it
        {u"relative\\x", name_fault::none},
        {u"Desktop|Tools\\Editor", name_fault::none},
        // Steps out.
        {u"User|..\\x.txt", name_fault::step_up},
        {u"User|s\\..\\..\\x.txt", name_fault::step_up},
        {u"User|s/../x", name_fault::step_up},
        {u"..\\x", name_fault::step_up},
        {u"Desktop|..\\x", name_fault::step_up},
        // Names Windows would change.
        {u"User|x.", name_fault::trailing_dot_or_blank},
        {u"User|x ", name_fault::trailing_dot_or_blank},
        {u"User|.", name_fault::trailing_dot_or_blank},
        {u"User|...\\x", name_fault::trailing_dot_or_blank},
        {u"User|dir.\\x", name_fault::trailing_dot_or_blank},
        {u"User|. \\x", name_fault::trailing_dot_or_blank},
        // Devices.
        {u"User|CON", name_fault::device_name},
        {u"User|con.txt", name_fault::device_name},
        {u"User|d\\Nul .log", name_fault::device_name},
        {u"User|aux", name_fault::device_name},
        {u"User|COM1", name_fault::device_name},
        {u"User|lpt9.doc", name_fault::device_name},
        {u"User|CONOUT$", name_fault::device_name},
        // Streams, drives and patterns.
        {u"User|a.txt:hidden", name_fault::forbidden_character},
        {u"User|C:\\x.txt", name_fault::forbidden_character},
        {u"D:x", name_fault::none},                              // no ID: drive-relative
        {u"x\\D:y", name_fault::forbidden_character},
        {u"User|a*b", name_fault::forbidden_character},
        {u"User|a?b", name_fault::forbidden_character},
        {u"User|a<b", name_fault::forbidden_character},
        {u"User|a>b", name_fault::forbidden_character},
        {u"User|a\"b", name_fault::forbidden_character},
        {u"User|a|b", name_fault::forbidden_character},
        {u"User|Desktop|x", name_fault::forbidden_character},
        {u"User|tab\there", name_fault::forbidden_character},
        {std::u16string(u"User|nul\0x", 10), name_fault::forbidden_character},
        {u"\\\\.\\PhysicalDrive0", name_fault::trailing_dot_or_blank},
        {u"\\\\?\\C:\\x", name_fault::forbidden_character},
    };
    for (const path_case& c : cases) {
        EXPECT_EQ(check_parcel_path(c.path, &system_id_table(), &shell_id_table()), c.expected) << narrow(c.path);
    }
}

TEST(check_parcel_path, the_id_is_set_aside_only_for_the_tables_given) {
    // Files take the system table only: a shell ID stays part of the name, and its bar is refused.
    EXPECT_EQ(check_parcel_path(u"Desktop|x", &system_id_table(), nullptr), name_fault::forbidden_character);
    EXPECT_EQ(check_parcel_path(u"Desktop|x", &system_id_table(), &shell_id_table()), name_fault::none);
    // Matching ignores case, like the expansion.
    EXPECT_EQ(check_parcel_path(u"user|C:\\x", &system_id_table(), nullptr), name_fault::forbidden_character);
    EXPECT_EQ(check_parcel_path(u"USER|ok", &system_id_table(), nullptr), name_fault::none);
}

TEST(check_single_name, is_one_component_without_separators) {
    EXPECT_EQ(check_single_name(u"My App 2.0"), name_fault::none);
    EXPECT_EQ(check_single_name(u""), name_fault::none);  // the registration then gets a new GUID
    EXPECT_EQ(check_single_name(u"..\\..\\users\\Public\\x"), name_fault::forbidden_character);
    EXPECT_EQ(check_single_name(u"Vendor/Product"), name_fault::forbidden_character);
    EXPECT_EQ(check_single_name(u".."), name_fault::step_up);
    EXPECT_EQ(check_single_name(u"prn"), name_fault::device_name);
    EXPECT_EQ(check_single_name(u"x:y"), name_fault::forbidden_character);
    EXPECT_EQ(check_single_name(u"App."), name_fault::trailing_dot_or_blank);
}

}  // namespace
}  // namespace zentrel
