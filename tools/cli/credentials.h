// Passwords as the extractor takes them, for pack and for list and test alike: the UTF-8
// argument converted to UTF-16, then white space normalised as the extractor normalises /p
// and the password dialog's entry (so a password packed with extra blanks can still be
// typed). The extractor converts through the ANSI code page of the machine it runs on; for
// ASCII passwords, and for any password whose characters that code page holds, the UTF-16
// text and therefore the key are the same.
#pragma once

#include <string>

namespace zentrel::cli {

// The longest password the extractor's dialog accepts, in UTF-16 code units.
constexpr std::size_t max_password_units = 512;

// Throws usage_failure: text not UTF-8, or MSG_EMPTY_PASSWORD when nothing but white space.
std::u16string prepare_password(const std::string& argument);

// Overwrites a string's characters with zeros (the text, not just its length).
void wipe_string(std::u16string& text);
void wipe_string(std::string& text);

}  // namespace zentrel::cli

namespace zentrel::cli {

// The password stored in a file (--password-file): its whole content without one final line
// end ("\n" or "\r\n"). Throws sys_error when the file cannot be read, usage_failure when it
// is larger than any password can be. The buffers read through are wiped.
std::string read_password_file(const std::string& path);

}  // namespace zentrel::cli
