/*
 * Turns a thrown failure into one stderr line starting "zentrel: " and an exit status: usage
 * failures give EXIT_STATUS_USAGE and every other caught failure gives EXIT_STATUS_FAILURE. A
 * reason given to set_system_reason is kept in file-level state, and the latest call replaces the
 * earlier one. That reason is used for a sys_error with the same code, and for a fatal_failure
 * that asks for system text.
 */
#include "failure_report.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>
#include <system_error>

#include "core/base/message_table.h"

namespace zentrel::cli {
namespace {

constexpr std::int32_t hresult_aborted = static_cast<std::int32_t>(0x80004004u);

std::int32_t recorded_code = 0;
std::string recorded_reason;

struct errno_mapping {
    int error_number;
    std::int32_t code;
};

// The Win32 codes whose meaning is closest to each errno value.
const errno_mapping errno_mappings[] = {
    {ENOENT, 2},   {ENOTDIR, 3},  {EMFILE, 4},    {EACCES, 5},  {EPERM, 5},
    {EISDIR, 5},   {EBADF, 6},    {ENOMEM, 8},    {EROFS, 19},  {EEXIST, 80},
    {EINVAL, 87},  {ENOSPC, 112}, {ENAMETOOLONG, 206}, {EIO, 1117},
};

struct code_text {
    std::int32_t code;
    const char* text;
};

const code_text code_texts[] = {
    {SYS_ACCESS_DENIED, "access denied"},
    {SYS_INVALID_HANDLE, "invalid handle"},
    {SYS_END_OF_FILE, "unexpected end of file"},
    {SYS_DISK_FULL, "disk full"},
    {static_cast<std::int32_t>(0x8007000Eu), "out of memory"},
    {static_cast<std::int32_t>(0x80070057u), "invalid argument"},
};

void print_line(const std::string& line) {
    std::fprintf(stderr, "zentrel: %s\n", line.c_str());
}

}  // namespace

void set_system_reason(std::int32_t code, const std::string& reason) {
    recorded_code = code;
    recorded_reason = reason;
}

std::string system_reason(const sys_error& error) {
    // The recorded reason is used only when the code matches, so a reason recorded for an earlier
    // code is not shown for a different error.
    if (error.code == recorded_code && !recorded_reason.empty()) return recorded_reason;
    for (const code_text& entry : code_texts) {
        if (entry.code == error.code) return entry.text;
    }
    char text[40];
    std::snprintf(text, sizeof text, "system error code %ld", static_cast<long>(error.code));
    return text;
}

std::int32_t code_from_errno(int error_number) {
    for (const errno_mapping& mapping : errno_mappings) {
        if (mapping.error_number == error_number) return mapping.code;
    }
    return 31;  // a device attached to the system is not functioning: the general failure
}

std::string message_line(message_id id, const std::string& detail) {
    // Line breaks in the message text become spaces so the report stays on one line, and the
    // numeric id is added in parentheses.
    std::string text = message_text(id);
    for (char& c : text) {
        if (c == '\n') c = ' ';
    }
    if (!detail.empty()) text += " " + detail;
    return text + " (" + std::to_string(static_cast<unsigned>(id)) + ")";
}

int run_reported(const std::function<int()>& command) {
    try {
        return command();
    } catch (const usage_failure& failure) {
        // A usage failure carries either a message id or free text; MSG_NONE selects the text.
        print_line(failure.message == MSG_NONE ? failure.text : message_line(failure.message));
        return EXIT_STATUS_USAGE;
    } catch (const tool_failure& failure) {
        print_line(failure.text);
    } catch (const fatal_failure& failure) {
        print_line(message_line(failure.message, failure.with_system_text && !recorded_reason.empty()
                                                     ? recorded_reason
                                                     : std::string()));
    } catch (const sys_error& error) {
        // An aborted code is reported as MSG_OPERATION_ABORTED instead of as a system error.
        if (hresult_from_code(error.code) == hresult_aborted) {
            print_line(message_line(MSG_OPERATION_ABORTED));
        } else {
            print_line(message_line(MSG_SYSTEM_ERROR, system_reason(error)));
        }
    } catch (const std::bad_alloc&) {
        print_line(message_line(MSG_MEMORY_LOW));
    } catch (const std::exception& error) {
        print_line(error.what());
    }
    return EXIT_STATUS_FAILURE;
}

}  // namespace zentrel::cli
