// The extractor's command line without the system: the tokenizer, the white-space normaliser
// and the switch state machine. win32/run/command_line.cpp feeds them GetCommandLineA and carries
// out what they decide (run state, target directory, message boxes, exit codes).
//
// Tokens: white space (codes 9 to 13 and 32; bytes 0x80 and above never) separates them. A
// token that starts with a double quote runs to the next double quote or the end of the line,
// without its quotes; the closing quote ends it even when other characters follow at once
// (they begin the next token), so "" is an empty token. Any other token runs to the next white
// space, and double quotes inside it are ordinary characters. The first token is the program
// name; arguments are numbered from 0 after it.
//
// Switches: a token that starts with '/' or '-'; the rest, compared without regard to case,
// must be one of h ? q p k t as a whole (so a value is never attached to its switch). /p, /k
// and /t take the next token as their value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/message_ids.h"

namespace zentrel {

// A token is held in a 260-byte buffer: at most 259 bytes and a terminator. A longer token,
// and a /t value that would exceed 259 characters with its added backslash, is refused.
constexpr std::size_t argument_buffer_size = 260;

// Where a token lies in the line: its bytes without the enclosing quotes.
struct command_line_token {
    const char* text;
    std::size_t length;
};

// Reads the token at cursor (white space before it is skipped) and moves cursor behind it,
// past a closing quote. False, with cursor at the end of the line, when no token is left.
bool next_token(const char*& cursor, command_line_token& token);

// The number of tokens after the program name (0 for a line without any token).
std::uint32_t count_line_arguments(const char* line);

enum class argument_status {
    present,   // copied with its terminator
    absent,    // no such token: the buffer holds the empty string
    too_long,  // more than argument_buffer_size - 1 bytes: the buffer holds the empty string
};

// Copies argument index (0 = the first after the program name) into a buffer of
// argument_buffer_size bytes.
argument_status copy_line_argument(const char* line, std::uint32_t index, char* buffer);

// Removes white space (codes 7 to 13 and 32) at both ends of a zero-terminated text and turns
// every inner run of it into one blank, in place; returns the new length (0 for a text of
// white space only, and for null). The ANSI variant works on bytes (0x80 and above are never
// white space), the UTF-16 variants on code units.
std::size_t normalize_spaces(char* text);
std::size_t normalize_spaces(char16_t* text);
std::size_t normalize_spaces(wchar_t* text);

// What the switches ask for, told in the order they are read. The interpreter checks
// duplicates and conflicts itself; a receiver only carries out each request.
class command_line_receiver {
public:
    virtual void set_quiet_mode() = 0;
    // The /p value, normalised and not empty (ANSI). The interpreter wipes it after the call.
    virtual void set_password(const char* value) = 0;
    // The /k value, normalised and not empty (ANSI).
    virtual void set_key_file_name(const char* value) = 0;
    // The /t value as given (not normalised, possibly empty, at most 259 bytes; without a
    // trailing backslash at most 258). Returns MSG_NONE when it is accepted, otherwise the
    // message that refuses it.
    virtual message_id set_target(const char* value) = 0;

protected:
    ~command_line_receiver() = default;
};

struct command_line_result {
    bool help;         // /h or /? was reached: show the usage, then exit code 0
    message_id error;  // MSG_NONE, or the message to show before exit code 1
};

// Runs the switches of a whole command line (program name first) through the state machine.
// It stops at the first error or help switch; later tokens are not read. Errors:
// MSG_UNKNOWN_SWITCH, MSG_DUPLICATE_SWITCH, MSG_CONFLICTING_SWITCH, MSG_VALUE_EXPECTED,
// MSG_UNEXPECTED_ARGUMENT (also a token or /t value that is too long), MSG_MISSING_SWITCH_VALUE,
// MSG_MISSING_KEY_FILE_NAME, MSG_EMPTY_PASSWORD, or what set_target returned.
command_line_result interpret_command_line(const char* line, command_line_receiver& receiver);

}  // namespace zentrel
