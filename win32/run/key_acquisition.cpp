#include "win32/run/key_acquisition.h"

#include <windows.h>

#include <cwchar>
#include <string>

#include "win32/run/fatal_error.h"
#include "win32/run/run_state.h"
#include "win32/platform/sys_file.h"
#include "win32/dialogs/key_file_dialog.h"
#include "core/crypto/key_source.h"
#include "win32/dialogs/password_dialog.h"
#include "core/base/secure_wipe.h"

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

void set_password_key(decryption_stream& stream) {
    if (password == nullptr && run_password_dialog() != IDOK) ExitProcess(1);  // cancelled: no message

    const std::size_t units = std::wcslen(password);
    std::u16string text(reinterpret_cast<const char16_t*>(password), units);
    std::uint8_t digest[16];
    derive_password_key(text, (header.flags & FLAG_CASE_INSENSITIVE_PASSWORD) != 0, digest);
    stream.set_key(digest);
    secure_wipe(digest, sizeof digest);
    secure_wipe(&text[0], units * sizeof(char16_t));
    discard_password(units);
}

// The default key file named by ZTDEFKEY; empty when the variable is missing or its value
// does not fit the buffer.
void read_default_key_file_name(char name[path_buffer_size]) {
    const DWORD length = GetEnvironmentVariableA(default_key_variable, name, path_buffer_size);
    if (length == 0 || length >= path_buffer_size) name[0] = '\0';
}

// Tries one key file. True when the key is set; otherwise the failed check's message.
bool try_key_file(decryption_stream& stream, const char* name, message_id& failure) {
    sys_file file;
    file.open(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
    sys_file_source source(file);
    std::uint8_t key_data[key_record_data_size];
    failure = find_key_record(source, header.key_file_id, header.key_id, key_data);
    if (failure == MSG_NONE) {
        stream.set_key(key_data);
        secure_wipe(key_data, sizeof key_data);
    }
    file.close();
    return failure == MSG_NONE;
}

// Asks for key files until one holds the parcel's key record. A file that fails a check is
// reported only when the user chose it in the dialog; a /k or default file that does not fit
// silently gives way to the next source.
void set_key_file_key(decryption_stream& stream) {
    char default_name[path_buffer_size];
    read_default_key_file_name(default_name);
    for (;;) {
        char name[path_buffer_size];
        const bool from_dialog = get_key_file_name(name, default_name);
        message_id failure = MSG_NONE;
        if (try_key_file(stream, name, failure)) return;
        if (from_dialog) show_error_message(failure, key_file_message_size);
    }
}

}  // namespace

void acquire_key(decryption_stream& stream) {
    switch (classify_key_id(header.key_id)) {
    case key_source::password: set_password_key(stream); return;
    case key_source::raw_key: fatal_error(MSG_RAW_KEYS_UNSUPPORTED, false);
    case key_source::invalid: fatal_error(MSG_INVALID_KEY, false);
    case key_source::key_file: set_key_file_key(stream); return;
    }
}

}  // namespace zentrel
