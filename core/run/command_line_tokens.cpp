// The tokenizer, the white-space normaliser and the switch state machine of the extractor's
// command line; the rules are described in command_line_tokens.h.
#include "core/run/command_line_tokens.h"

#include <cstring>
#include <type_traits>

#include "core/base/secure_wipe.h"

namespace zentrel {

namespace {

// Separates tokens: tab, line feed, vertical tab, form feed, carriage return and blank.
bool is_token_space(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code == 32 || (code >= 9 && code <= 13);
}

// What normalize_spaces removes: the token white space and also bell and backspace.
template <typename unit>
bool is_normalize_space(unit c) {
    const auto code = static_cast<std::make_unsigned_t<unit>>(c);
    return code == 32 || (code >= 7 && code <= 13);
}

const char* skip_token_space(const char* cursor) {
    while (*cursor != '\0' && is_token_space(*cursor)) ++cursor;
    return cursor;
}

// One pass: the leading run is dropped, each inner run becomes one blank, and a run at the end
// is never written because a blank is only put down before the next other character.
template <typename unit>
std::size_t normalize(unit* text) {
    if (text == nullptr) return 0;
    const unit* read = text;
    unit* write = text;
    bool pending_blank = false;
    while (is_normalize_space(*read)) ++read;
    for (; *read != unit(0); ++read) {
        if (is_normalize_space(*read)) {
            pending_blank = true;
            continue;
        }
        if (pending_blank) *write++ = unit(' ');
        pending_blank = false;
        *write++ = *read;
    }
    *write = unit(0);
    return static_cast<std::size_t>(write - text);
}

enum class switch_kind { not_a_switch, unknown, help, quiet, password, key_file, target };

switch_kind classify(const char* token) {
    if (token[0] != '/' && token[0] != '-') return switch_kind::not_a_switch;
    if (token[1] == '\0' || token[2] != '\0') return switch_kind::unknown;
    switch (token[1]) {
    case 'h': case 'H': case '?': return switch_kind::help;
    case 'q': case 'Q': return switch_kind::quiet;
    case 'p': case 'P': return switch_kind::password;
    case 'k': case 'K': return switch_kind::key_file;
    case 't': case 'T': return switch_kind::target;
    default: return switch_kind::unknown;
    }
}

// The state machine over the arguments in order; every token passes through one 260-byte
// buffer that is wiped when the machine ends, since it may have held the password.
class interpreter {
public:
    interpreter(const char* line, command_line_receiver& receiver) : line_(line), receiver_(receiver) {}
    ~interpreter() { secure_wipe(token_, sizeof token_); }

    command_line_result run() {
        const char* cursor = line_ == nullptr ? "" : line_;
        command_line_token token;
        if (next_token(cursor, token)) {  // the program name
            while (next_token(cursor, token)) {
                if (token.length > sizeof token_ - 1) return error(MSG_UNEXPECTED_ARGUMENT);
                std::memcpy(token_, token.text, token.length);
                token_[token.length] = '\0';
                const command_line_result result = take(classify(token_));
                if (result.help || result.error != MSG_NONE) return result;
            }
        }
        if (state_ != state::expect_switch) return error(MSG_MISSING_SWITCH_VALUE);
        return {false, MSG_NONE};
    }

private:
    enum class state {
        expect_switch,    // a switch, or the end of the line
        expect_password,  // the value of /p
        expect_key_file,  // the value of /k
        expect_target,    // the value of /t
    };

    static command_line_result error(message_id message) { return {false, message}; }
    static command_line_result next() { return {false, MSG_NONE}; }

    command_line_result take(switch_kind kind) {
        if (state_ == state::expect_switch) return take_switch(kind);
        if (kind != switch_kind::not_a_switch) return error(MSG_VALUE_EXPECTED);
        const state value_of = state_;
        state_ = state::expect_switch;
        switch (value_of) {
        case state::expect_password: return take_password();
        case state::expect_key_file: return take_key_file();
        default: return take_target();
        }
    }

    command_line_result take_switch(switch_kind kind) {
        switch (kind) {
        case switch_kind::not_a_switch:
            return error(MSG_UNEXPECTED_ARGUMENT);
        case switch_kind::unknown:
            return error(MSG_UNKNOWN_SWITCH);
        case switch_kind::help:
            return {true, MSG_NONE};
        case switch_kind::quiet:
            receiver_.set_quiet_mode();
            return next();
        case switch_kind::password:
            if (password_set_) return error(MSG_DUPLICATE_SWITCH);
            if (key_file_set_) return error(MSG_CONFLICTING_SWITCH);
            state_ = state::expect_password;
            return next();
        case switch_kind::key_file:
            if (key_file_set_) return error(MSG_DUPLICATE_SWITCH);
            if (password_set_) return error(MSG_CONFLICTING_SWITCH);
            state_ = state::expect_key_file;
            return next();
        case switch_kind::target:
            if (target_set_) return error(MSG_DUPLICATE_SWITCH);
            state_ = state::expect_target;
            return next();
        }
        return error(MSG_UNKNOWN_SWITCH);
    }

    command_line_result take_password() {
        if (normalize_spaces(token_) == 0) return error(MSG_EMPTY_PASSWORD);
        receiver_.set_password(token_);
        password_set_ = true;
        return next();
    }

    command_line_result take_key_file() {
        if (normalize_spaces(token_) == 0) return error(MSG_MISSING_KEY_FILE_NAME);
        receiver_.set_key_file_name(token_);
        key_file_set_ = true;
        return next();
    }

    // The value keeps its blanks; with the backslash that the receiver adds it must still fit
    // a 260-byte path buffer.
    command_line_result take_target() {
        const std::size_t length = std::strlen(token_);
        const bool adds_backslash = length > 0 && token_[length - 1] != '\\';
        if (length + (adds_backslash ? 1 : 0) > argument_buffer_size - 1) {
            return error(MSG_UNEXPECTED_ARGUMENT);
        }
        const message_id refused = receiver_.set_target(token_);
        if (refused != MSG_NONE) return error(refused);
        if (length > 0) target_set_ = true;
        return next();
    }

    const char* line_;
    command_line_receiver& receiver_;
    state state_ = state::expect_switch;
    bool password_set_ = false;
    bool key_file_set_ = false;
    bool target_set_ = false;  // a non-empty /t value was accepted
    char token_[argument_buffer_size] = {};
};

}  // namespace

bool next_token(const char*& cursor, command_line_token& token) {
    cursor = skip_token_space(cursor);
    if (*cursor == '\0') return false;
    if (*cursor == '"') {
        const char* start = cursor + 1;
        const char* end = start;
        while (*end != '\0' && *end != '"') ++end;
        token = {start, static_cast<std::size_t>(end - start)};
        cursor = *end == '"' ? end + 1 : end;
        return true;
    }
    const char* end = cursor;
    while (*end != '\0' && !is_token_space(*end)) ++end;
    token = {cursor, static_cast<std::size_t>(end - cursor)};
    cursor = end;
    return true;
}

std::uint32_t count_line_arguments(const char* line) {
    if (line == nullptr) return 0;
    std::uint32_t tokens = 0;
    command_line_token token;
    while (next_token(line, token)) ++tokens;
    return tokens == 0 ? 0 : tokens - 1;
}

argument_status copy_line_argument(const char* line, std::uint32_t index, char* buffer) {
    buffer[0] = '\0';
    if (line == nullptr) return argument_status::absent;
    command_line_token token;
    if (!next_token(line, token)) return argument_status::absent;  // no program name either
    for (std::uint32_t skipped = 0; skipped < index; ++skipped) {
        if (!next_token(line, token)) return argument_status::absent;
    }
    if (!next_token(line, token)) return argument_status::absent;
    if (token.length > argument_buffer_size - 1) return argument_status::too_long;
    std::memcpy(buffer, token.text, token.length);
    buffer[token.length] = '\0';
    return argument_status::present;
}

std::size_t normalize_spaces(char* text) { return normalize(text); }
std::size_t normalize_spaces(char16_t* text) { return normalize(text); }
std::size_t normalize_spaces(wchar_t* text) { return normalize(text); }

command_line_result interpret_command_line(const char* line, command_line_receiver& receiver) {
    interpreter machine(line, receiver);
    return machine.run();
}

}  // namespace zentrel
