// JSON output for scripts (list --json): string literals made from UTF-16 names exactly,
// and objects built member by member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zentrel::cli {

// A JSON string literal (with its quotes) for a UTF-16 text. Characters are written as
// UTF-8; the quote, the backslash, control characters (below 32, and 127), U+2028 and U+2029
// as escapes; an unpaired surrogate as its \uXXXX escape, so a name that is not valid
// Unicode comes out unchanged instead of replaced.
std::string json_string(const char16_t* text, std::size_t length);
std::string json_string(const std::u16string& text);
// The same for a UTF-8 text the tool made itself (names of kinds and modes, times).
std::string json_string(const std::string& text);

// The members of one JSON object, in the order they are added.
class json_object {
public:
    void add(const char* name, const std::string& literal);  // a literal already in JSON
    void add(const char* name, std::uint64_t number);
    void add_text(const char* name, const std::string& text);
    void add_text(const char* name, const char16_t* text, std::size_t length);
    // "{...}"
    std::string text() const { return "{" + members_ + "}"; }

private:
    std::string members_;
};

}  // namespace zentrel::cli
