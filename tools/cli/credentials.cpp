#include "credentials.h"

#include <optional>

#include "failure_report.h"
#include "core/base/secure_wipe.h"
#include "text_codec.h"

namespace zentrel::cli {

std::u16string prepare_password(const std::string& argument) {
    std::optional<std::u16string> wide = utf8_to_utf16(argument);
    if (!wide) throw usage_failure{"the password is not valid UTF-8"};
    std::u16string password = normalize_spaces(*wide);
    wipe_string(*wide);
    if (password.empty()) throw usage_failure{std::string(), MSG_EMPTY_PASSWORD};
    return password;
}

void wipe_string(std::u16string& text) {
    secure_wipe(text.data(), text.size() * sizeof(char16_t));
    text.clear();
}

void wipe_string(std::string& text) {
    secure_wipe(text.data(), text.size());
    text.clear();
}

}  // namespace zentrel::cli

#include "host_file.h"

namespace zentrel::cli {

std::string read_password_file(const std::string& path) {
    host_file_source file(path);
    // UTF-8 takes at most three bytes per UTF-16 unit, and blanks around it are dropped later.
    constexpr std::uint64_t largest = 4 * max_password_units + 2;
    if (file.size() > largest) throw usage_failure{path + ": too large for a password file"};
    std::string text(static_cast<std::size_t>(file.size()), '\0');
    if (!text.empty()) file.read_exact(text.data(), static_cast<std::uint32_t>(text.size()));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

}  // namespace zentrel::cli
