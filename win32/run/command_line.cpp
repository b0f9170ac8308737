// The extractor's command line on the system: the switch state machine of
// command_line_tokens.h run over GetCommandLineA, with its requests carried out on the run
// state, the about box of help and the message boxes of errors, with their exit codes.
#include "win32/run/command_line.h"

#include <windows.h>

#include <cstring>

#include "core/base/errors.h"
#include "win32/run/run_state.h"
#include "win32/platform/path_functions.h"
#include "core/base/secure_wipe.h"
#include "win32/platform/wide_string.h"
#include "win32/dialogs/about_box.h"

namespace zentrel {

namespace {

constexpr std::int32_t out_of_memory = static_cast<std::int32_t>(0x8007000Eu);  // E_OUTOFMEMORY
constexpr UINT error_box_style = MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND | MB_OK;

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

void release_local_block(wchar_t*& block) {
    if (block == nullptr) return;
    wipe_text(block);
    LocalFree(block);
    block = nullptr;
}

// Carries out the switches on the process-wide run state.
class run_state_receiver : public command_line_receiver {
public:
    void set_quiet_mode() override { quiet_mode = true; }
    void set_password(const char* value) override { password = copy_to_local_block(value); }
    void set_key_file_name(const char* value) override { key_file_name = copy_to_local_block(value); }

    // The directory with a backslash added is created at once, with every missing directory
    // above it; a value whose ANSI form would not fit target_dir is refused before anything
    // is created.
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
        create_parent_directories(path);
        std::memcpy(target_dir, ansi, length + 1);
        return MSG_NONE;
    }
};

// The values of /p and /k do not outlive a command line that ends the process.
[[noreturn]] void end_process(UINT exit_code) {
    release_local_block(password);
    release_local_block(key_file_name);
    ExitProcess(exit_code);
}

}  // namespace

command_line_result apply_command_line(const char* line) {
    run_state_receiver receiver;
    return interpret_command_line(line, receiver);
}

void parse_command_line() {
    const command_line_result result = apply_command_line(GetCommandLineA());
    if (result.help) {
        show_about();
        end_process(0);
    }
    if (result.error != MSG_NONE) {
        show_command_line_error(result.error);
        end_process(1);
    }
}

std::uint32_t count_arguments() { return count_line_arguments(GetCommandLineA()); }

void get_argument(std::uint32_t index, char* buffer) {
    copy_line_argument(GetCommandLineA(), index, buffer);
}

void get_argument_wide(std::uint32_t index, wide_string& argument) {
    char buffer[argument_buffer_size];
    get_argument(index, buffer);
    argument.assign(buffer);
    secure_wipe(buffer, sizeof buffer);
}

void show_command_line_error(message_id message) {
    wide_string text;
    text.load(message, resource_module());
    wide_string caption(archive_title);
    MessageBoxA(nullptr, text.narrow(), caption.narrow(), error_box_style);
}

}  // namespace zentrel
