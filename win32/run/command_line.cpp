// The extractor's command line on the system: the switch state machine of
// command_line_tokens.h run over GetCommandLineA, with its requests carried out on the run
// state, the about box of help and the message boxes of errors, with their exit codes.
#include "win32/run/command_line.h"

#include <windows.h>

#include <corecrt_startup.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <type_traits>

#include "core/base/errors.h"
#include "core/base/secure_wipe.h"
#include "core/extract/target_paths.h"
#include "win32/dialogs/about_box.h"
#include "win32/dialogs/dialog_support.h"
#include "win32/dialogs/message_box.h"
#include "win32/platform/path_functions.h"
#include "win32/platform/text_conversion.h"
#include "win32/platform/wide_string.h"
#include "win32/platform/win32_file_system.h"
#include "win32/run/run_state.h"

namespace zentrel {

namespace {

constexpr std::int32_t out_of_memory = static_cast<std::int32_t>(0x8007000Eu);  // E_OUTOFMEMORY

HINSTANCE resource_module() { return instance != nullptr ? instance : GetModuleHandleA(nullptr); }

// A value in UTF-16 (through the ANSI code page) in a new local-heap block of
// 2 x length + 2 bytes, which the run state owns from now on.
wchar_t* copy_to_local_block(const char* value) {
    const wide_string text(value);
    const std::size_t bytes = 2 * std::size_t{text.length()} + 2;
    auto* block = static_cast<wchar_t*>(LocalAlloc(LMEM_FIXED, bytes));
    if (block == nullptr) throw sys_error{out_of_memory};
    std::memcpy(block, text.c_str(), bytes);
    return block;
}

// Carries out the switches on the process-wide run state.
class run_state_receiver : public command_line_receiver {
public:
    void set_quiet_mode() override { quiet_mode = true; }
    void set_password(const char* value) override { password = copy_to_local_block(value); }
    void set_key_file_name(const char* value) override { key_file_name = copy_to_local_block(value); }

    // The directory with a backslash added is created at once, with every missing directory
    // above it (counted for the summary); a value whose ANSI form would not fit target_dir is
    // refused before anything is created.
    message_id set_target(const char* value) override {
        const wide_string text(value);
        if (text.length() >= path_buffer_size) return MSG_UNEXPECTED_ARGUMENT;
        wchar_t path[path_buffer_size];
        std::memcpy(path, text.c_str(), (std::size_t{text.length()} + 1) * sizeof(wchar_t));
        if (!set_trailing_backslash(path, path_buffer_size, true)) return MSG_UNEXPECTED_ARGUMENT;
        wide_string directory(path);
        const char* ansi = directory.narrow();
        const std::size_t length = std::strlen(ansi);
        if (length >= path_buffer_size) return MSG_UNEXPECTED_ARGUMENT;
        win32_file_system files;
        create_parent_directories(files, reinterpret_cast<const char16_t*>(path),
                                  [](const std::u16string&) { ++counts.directories_created; });
        std::memcpy(target_dir, ansi, length + 1);
        return MSG_NONE;
    }
};

// Overwrites the /p value with blanks in a copy of the command line (the process keeps one
// for GetCommandLine and the runtime more for its arguments), so that the password does not
// stay in memory for the whole run.
template <typename unit>
void blank_password_in(unit* line) {
    if (line == nullptr) return;
    // The tokens are found on a copy that keeps the positions (every unit one byte), wiped
    // afterwards as it holds the password too.
    std::string copy;
    for (const unit* c = line; *c != 0; ++c) {
        const auto code = static_cast<std::make_unsigned_t<unit>>(*c);
        copy += code < 0x80 ? static_cast<char>(code) : 'x';
    }
    const char* cursor = copy.c_str();
    command_line_token token;
    bool next_is_password = false;
    if (next_token(cursor, token)) {  // the program name
        while (next_token(cursor, token)) {
            const std::size_t at = static_cast<std::size_t>(token.text - copy.c_str());
            if (next_is_password) {
                for (std::size_t i = 0; i < token.length; ++i) line[at + i] = unit('*');
                break;
            }
            next_is_password = token.length == 2 && (token.text[0] == '/' || token.text[0] == '-') &&
                               (token.text[1] == 'p' || token.text[1] == 'P');
        }
    }
    if (!copy.empty()) secure_wipe(&copy[0], copy.size());
}

// The value after a /p argument in an argument vector of the runtime.
template <typename unit>
void blank_password_in(unit** arguments) {
    if (arguments == nullptr) return;
    for (int i = 0; arguments[i] != nullptr && arguments[i + 1] != nullptr; ++i) {
        const unit* argument = arguments[i];
        const bool is_password_switch = (argument[0] == unit('/') || argument[0] == unit('-')) &&
                                        (argument[1] == unit('p') || argument[1] == unit('P')) && argument[2] == 0;
        if (!is_password_switch) continue;
        for (unit* c = arguments[i + 1]; *c != 0; ++c) *c = unit('*');
        return;
    }
}

void forget_password_in_command_line() {
    blank_password_in(GetCommandLineA());
    blank_password_in(GetCommandLineW());
    blank_password_in(_acmdln);
    blank_password_in(_wcmdln);
    blank_password_in(__argv);
    blank_password_in(__wargv);
}

}  // namespace

command_line_result apply_command_line(const char* line) {
    run_state_receiver receiver;
    return interpret_command_line(line, receiver);
}

void parse_command_line() {
    const command_line_result result = apply_command_line(GetCommandLineA());
    if (password != nullptr) forget_password_in_command_line();
    if (result.help) {
        show_about({archive_title, module_path});
        throw run_stopped{0};
    }
    if (result.error != MSG_NONE) {
        show_command_line_error(result.error);
        throw run_stopped{1};
    }
}

void show_command_line_error(message_id message) {
    wide_string text;
    text.load(message, resource_module());
    show_error_box(archive_title, text.narrow());
}

}  // namespace zentrel
