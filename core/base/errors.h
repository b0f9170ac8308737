// The ways a run leaves any layer of Zentrel before its end.
//
// sys_error carries the code of a failed system call (a Win32 error code, or an HRESULT when
// negative); the program catches it in one place and reports "I/O or other system error."
// with the system's text, or "Operation aborted." for E_ABORT.
//
// fatal_failure is a condition the program detects itself (corrupt data, a wrong key, an
// unsupported object): a message id, and whether the system's text for an error is appended.
// The portable core never shows anything; it throws fatal_failure and the program that uses
// it reports the message (a message box in the extractor, a line on stderr in the
// command-line tool) and ends with exit code 1.
//
// run_stopped is no failure: the person chose to end the run (cancelled a question, declined
// a comment, asked for help). Nothing is reported; the program cleans up and ends with the
// exit code it carries.
#pragma once

#include <cstdint>

#include "core/base/message_ids.h"

namespace zentrel {

struct sys_error {
    std::int32_t code;
};

// Codes the system raises itself, besides those that come from the platform.
enum : std::int32_t {
    SYS_ACCESS_DENIED = 5,
    SYS_INVALID_HANDLE = 6,
    SYS_END_OF_FILE = 38,  // an exact read got fewer bytes than asked
    SYS_DISK_FULL = 39,    // a write put fewer bytes than asked
    SYS_BAD_KEY = 1010,
};

// The HRESULT a positive Win32 code stands for; zero and HRESULTs stay as they are.
constexpr std::int32_t hresult_from_code(std::int32_t code) {
    return code > 0 ? static_cast<std::int32_t>((static_cast<std::uint32_t>(code) & 0xFFFFu) | 0x80070000u)
                    : code;
}

struct fatal_failure {
    message_id message;
    bool with_system_text;
    // The error whose system text is appended (a Win32 code, or an HRESULT when negative);
    // 0: the platform's last error when the report is made.
    std::int32_t system_code = 0;
};

// Throws fatal_failure; the core's single way of reporting a detected condition.
[[noreturn]] inline void fail(message_id message, bool with_system_text = false) {
    throw fatal_failure{message, with_system_text};
}

struct run_stopped {
    int exit_code;
};

}  // namespace zentrel
