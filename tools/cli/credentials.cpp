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
