#include "win32/run/key_acquisition.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "core/base/errors.h"
#include "core/base/secure_wipe.h"
#include "core/parcel/parcel_reader.h"
#include "win32/dialogs/key_file_dialog.h"
#include "win32/dialogs/message_box.h"
#include "win32/dialogs/password_dialog.h"
#include "win32/platform/path_functions.h"
#include "win32/platform/sys_file.h"
#include "win32/platform/text_conversion.h"
#include "win32/run/run_state.h"

namespace zentrel {

namespace {

constexpr char default_key_variable[] = "ZTDEFKEY";
constexpr int key_file_message_size = 260;  // key file complaints, up to 259 characters

// Wipes the password block's code units, frees it and forgets it.
void discard_password(std::size_t units) {
    secure_wipe(password, units * sizeof(wchar_t));
    LocalFree(password);
    password = nullptr;
}

// The default key file named by ZTDEFKEY; empty when the variable is missing or its value
// does not fit the buffer.
void read_default_key_file_name(char (&name)[path_buffer_size]) {
    const DWORD length = GetEnvironmentVariableA(default_key_variable, name, path_buffer_size);
    if (length == 0 || length >= path_buffer_size) name[0] = '\0';
}

// Copies text into name when it fits with its terminator.
bool copy_name(const std::string& text, char (&name)[path_buffer_size]) {
    if (text.size() >= path_buffer_size) return false;
    std::memcpy(name, text.c_str(), text.size() + 1);
    return true;
}

// True when the name can be searched for and is found. A name that cannot be searched for
// ('*' or '?', or a character the system refuses) counts as missing, so that the next key
// source is tried.
bool key_file_exists(const wchar_t* name) {
    try {
        return path_exists(name);
    } catch (const sys_error& error) {
        if (error.code == ERROR_INVALID_NAME) return false;
        throw;
    }
}

// The /k name, when it names an existing path. It is given up only when it is used.
bool take_command_line_name(char (&name)[path_buffer_size]) {
    if (key_file_name == nullptr || !key_file_exists(key_file_name)) return false;
    std::string ansi;
    try {
        ansi = ansi_name(key_file_name);
    } catch (const sys_error&) {
        return false;  // a name the ANSI calls cannot reach counts as missing
    }
    if (!copy_name(ansi, name)) return false;
    LocalFree(key_file_name);
    key_file_name = nullptr;
    return true;
}

// The ZTDEFKEY name, when it names an existing path; tried once.
bool take_default_name(char (&name)[path_buffer_size], char (&default_name)[path_buffer_size]) {
    if (default_name[0] == '\0' || !key_file_exists(ansi_to_wide(default_name).c_str())) return false;
    std::memcpy(name, default_name, path_buffer_size);
    default_name[0] = '\0';
    return true;
}

// The extractor's key sources: the /p password or the password dialog; the /k key file, the
// ZTDEFKEY default, then the open-file dialog until one holds the record. A file that fails a
// check is reported only when the user chose it in the dialog; a /k or default file that does
// not fit silently gives way to the next source. Cancel in either dialog ends the run with
// exit code 1 and no message.
class extractor_keys : public key_provider {
public:
    extractor_keys() { read_default_key_file_name(default_name_); }

    void password(std::u16string& text) override {
        if (zentrel::password == nullptr && !run_password_dialog(archive_title, zentrel::password)) throw run_stopped{1};
        const std::size_t units = std::wcslen(zentrel::password);
        text.assign(reinterpret_cast<const char16_t*>(zentrel::password), units);
        discard_password(units);
    }

    std::unique_ptr<byte_source> next_key_file() override {
        char name[path_buffer_size];
        from_dialog_ = false;
        if (!take_command_line_name(name) && !take_default_name(name, default_name_)) {
            if (!ask_key_file_name(name)) throw run_stopped{1};
            from_dialog_ = true;
        }
        return std::make_unique<read_only_file>(name);
    }

    void key_file_refused(message_id reason) override {
        if (from_dialog_) show_error_message(archive_title, reason, key_file_message_size);
    }

private:
    char default_name_[path_buffer_size];
    bool from_dialog_ = false;
};

}  // namespace

void acquire_key(decryption_stream& stream) {
    extractor_keys keys;
    set_parcel_key(stream, header, keys);
}

}  // namespace zentrel
