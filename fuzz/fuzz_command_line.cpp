// The extractor's command line without the system. The first input byte sets the receiver's
// answer to a /t value (bit 0: refuse every non-empty value with MSG_INVALID_DIRECTORY); the
// rest, up to its first zero byte, is the line. The line lives in a buffer of exactly its
// length and terminator, so that any read past the terminator is a sanitizer report. The
// UTF-16 variants of normalize_spaces read the same bytes as little-endian code units, up to
// the first zero unit.
//
// Checked against the rules in command_line_tokens.h:
//   next_token: tokens lie inside the line, in order, unquoted ones without white space,
//     quoted ones without quotes; the cursor never passes the terminator;
//   count_line_arguments and copy_line_argument agree with the tokens (copied: the first and
//     last 32 arguments and the index behind them), and copy_line_argument never writes
//     beyond its 260 bytes (a buffer of exactly that size);
//   normalize_spaces (all three variants): no white space at the ends, single blanks inside,
//     nothing else changed, the length returned; a second pass changes nothing;
//   interpret_command_line: the receiver is told only values of at most 259 bytes, a password
//     and a key-file name normalised and not empty, a target that fits with its backslash;
//     the calls and the result are those of the switch rules applied to the tokens in order
//     (a plain model of them here), so an error or help stops the calls.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/run/command_line_tokens.h"

namespace {

using zentrel::argument_buffer_size;

void require(bool condition) {
    if (!condition) std::abort();
}

bool is_token_space(unsigned char c) { return c == 32 || (c >= 9 && c <= 13); }
bool is_normalize_space(unsigned c) { return c == 32 || (c >= 7 && c <= 13); }

// The text with white space at the ends removed and inner runs made one blank.
template <typename unit>
std::basic_string<unit> normalised(const std::basic_string<unit>& text) {
    std::basic_string<unit> out;
    bool pending = false;
    for (unit c : text) {
        const auto code = static_cast<std::make_unsigned_t<unit>>(c);
        if (is_normalize_space(code)) {
            pending = !out.empty();
            continue;
        }
        if (pending) out.push_back(unit(' '));
        pending = false;
        out.push_back(c);
    }
    return out;
}

template <typename unit>
void check_normalize(const std::basic_string<unit>& text) {
    std::vector<unit> buffer(text.begin(), text.end());
    buffer.push_back(unit(0));
    const std::size_t length = zentrel::normalize_spaces(buffer.data());
    const std::basic_string<unit> expected = normalised(text);
    require(length == expected.size() && buffer[length] == unit(0));
    require(std::basic_string<unit>(buffer.data(), length) == expected);
    require(zentrel::normalize_spaces(buffer.data()) == length);
    require(std::basic_string<unit>(buffer.data(), length) == expected);
}

bool is_normalised(const char* value) {
    const std::string text(value);
    return !text.empty() && normalised(text) == text;
}

// Tokens by the header's rules, checked against next_token as they are read.
std::vector<std::string> check_tokens(const char* line, std::size_t length) {
    std::vector<std::string> tokens;
    const char* cursor = line;
    const char* end = line + length;
    zentrel::command_line_token token;
    for (;;) {
        const char* start = cursor;
        while (start < end && is_token_space(static_cast<unsigned char>(*start))) ++start;
        const bool quoted = start < end && *start == '"';
        if (!zentrel::next_token(cursor, token)) {
            require(start == end && cursor == end);
            break;
        }
        require(token.text == start + (quoted ? 1 : 0) && token.text + token.length <= end);
        const std::string text(token.text, token.length);
        for (char c : text) {
            require(quoted ? c != '"' : !is_token_space(static_cast<unsigned char>(c)));
        }
        // The cursor stands behind the token, and behind the closing quote of a quoted one
        // (which only the end of the line may lack).
        const char* after = token.text + token.length;
        if (quoted && after < end) {
            require(*after == '"' && cursor == after + 1);
        } else {
            require(cursor == after);
        }
        tokens.push_back(text);
    }
    return tokens;
}

void check_copy(const char* line, const std::vector<std::string>& tokens, std::uint32_t index) {
    const std::uint32_t arguments = static_cast<std::uint32_t>(tokens.size() - 1);
    std::unique_ptr<char[]> buffer(new char[argument_buffer_size]);
    const zentrel::argument_status status = zentrel::copy_line_argument(line, index, buffer.get());
    if (index >= arguments) {
        require(status == zentrel::argument_status::absent && buffer[0] == '\0');
    } else if (tokens[index + 1].size() > argument_buffer_size - 1) {
        require(status == zentrel::argument_status::too_long && buffer[0] == '\0');
    } else {
        require(status == zentrel::argument_status::present && buffer.get() == tokens[index + 1]);
    }
}

// Each copy reads the line from its start, so a line of many arguments has only its first
// and last copied_at_each_end copied, and the index behind them.
constexpr std::uint32_t copied_at_each_end = 32;

void check_copies(const char* line, const std::vector<std::string>& tokens) {
    const std::uint32_t arguments = tokens.empty() ? 0 : static_cast<std::uint32_t>(tokens.size() - 1);
    require(zentrel::count_line_arguments(line) == arguments);
    if (tokens.empty()) {
        char buffer[argument_buffer_size];
        require(zentrel::copy_line_argument(line, 0, buffer) == zentrel::argument_status::absent && buffer[0] == '\0');
        return;
    }
    for (std::uint32_t index = 0; index <= arguments; ++index) {
        const bool middle = index >= copied_at_each_end && index + copied_at_each_end < arguments;
        if (!middle) check_copy(line, tokens, index);
    }
}

// What a receiver is told, one line per call, and how the line ends.
struct interpretation {
    std::vector<std::string> calls;
    bool help = false;
    zentrel::message_id error = zentrel::MSG_NONE;
};

// Records what it is told, checking each call against what the header promises.
class recording_receiver : public zentrel::command_line_receiver {
public:
    explicit recording_receiver(bool refuse_targets) : refuse_targets_(refuse_targets) {}

    void set_quiet_mode() override { calls.push_back("quiet"); }
    void set_password(const char* value) override {
        require(std::strlen(value) <= argument_buffer_size - 1 && is_normalised(value));
        calls.push_back("password " + std::string(value));
    }
    void set_key_file_name(const char* value) override {
        require(std::strlen(value) <= argument_buffer_size - 1 && is_normalised(value));
        calls.push_back("key file " + std::string(value));
    }
    zentrel::message_id set_target(const char* value) override {
        const std::size_t length = std::strlen(value);
        require(length <= argument_buffer_size - 1);
        require(length == 0 || value[length - 1] == '\\' || length <= argument_buffer_size - 2);
        calls.push_back("target " + std::string(value));
        return length > 0 && refuse_targets_ ? zentrel::MSG_INVALID_DIRECTORY : zentrel::MSG_NONE;
    }

    std::vector<std::string> calls;

private:
    bool refuse_targets_;
};

enum class kind { value, unknown, help, quiet, password, key_file, target };

kind classify(const std::string& token) {
    if (token.empty() || (token[0] != '/' && token[0] != '-')) return kind::value;
    if (token.size() != 2) return kind::unknown;
    switch (token[1]) {
    case 'h': case 'H': case '?': return kind::help;
    case 'q': case 'Q': return kind::quiet;
    case 'p': case 'P': return kind::password;
    case 'k': case 'K': return kind::key_file;
    case 't': case 'T': return kind::target;
    default: return kind::unknown;
    }
}

// The switch rules of the header, applied to the arguments in order.
interpretation expected_interpretation(const std::vector<std::string>& tokens, bool refuse_targets) {
    interpretation out;
    const auto stop = [&out](zentrel::message_id error) {
        out.error = error;
        return out;
    };
    kind waiting = kind::value;  // the switch whose value comes next, or value for none
    bool password = false, key_file = false, target = false;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        if (token.size() > argument_buffer_size - 1) return stop(zentrel::MSG_UNEXPECTED_ARGUMENT);
        const kind found = classify(token);
        if (waiting == kind::value) {
            switch (found) {
            case kind::value: return stop(zentrel::MSG_UNEXPECTED_ARGUMENT);
            case kind::unknown: return stop(zentrel::MSG_UNKNOWN_SWITCH);
            case kind::help: out.help = true; return out;
            case kind::quiet: out.calls.push_back("quiet"); break;
            case kind::password:
                if (password) return stop(zentrel::MSG_DUPLICATE_SWITCH);
                if (key_file) return stop(zentrel::MSG_CONFLICTING_SWITCH);
                waiting = found;
                break;
            case kind::key_file:
                if (key_file) return stop(zentrel::MSG_DUPLICATE_SWITCH);
                if (password) return stop(zentrel::MSG_CONFLICTING_SWITCH);
                waiting = found;
                break;
            case kind::target:
                if (target) return stop(zentrel::MSG_DUPLICATE_SWITCH);
                waiting = found;
                break;
            }
            continue;
        }
        if (found != kind::value) return stop(zentrel::MSG_VALUE_EXPECTED);
        const kind value_of = waiting;
        waiting = kind::value;
        if (value_of == kind::password || value_of == kind::key_file) {
            const std::string value = normalised(token);
            if (value.empty()) {
                return stop(value_of == kind::password ? zentrel::MSG_EMPTY_PASSWORD : zentrel::MSG_MISSING_KEY_FILE_NAME);
            }
            out.calls.push_back((value_of == kind::password ? "password " : "key file ") + value);
            if (value_of == kind::password) {
                password = true;
            } else {
                key_file = true;
            }
            continue;
        }
        const bool adds_backslash = !token.empty() && token.back() != '\\';
        if (token.size() + (adds_backslash ? 1 : 0) > argument_buffer_size - 1) {
            return stop(zentrel::MSG_UNEXPECTED_ARGUMENT);
        }
        out.calls.push_back("target " + token);
        if (!token.empty() && refuse_targets) return stop(zentrel::MSG_INVALID_DIRECTORY);
        if (!token.empty()) target = true;
    }
    if (waiting != kind::value) return stop(zentrel::MSG_MISSING_SWITCH_VALUE);
    return out;
}

void check_interpreter(const char* line, const std::vector<std::string>& tokens, bool refuse_targets) {
    recording_receiver receiver(refuse_targets);
    const zentrel::command_line_result result = zentrel::interpret_command_line(line, receiver);
    const interpretation expected = expected_interpretation(tokens, refuse_targets);
    require(result.help == expected.help && result.error == expected.error);
    require(receiver.calls == expected.calls);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool refuse_targets = (data[0] & 1) != 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = strnlen(text, size - 1);
    std::unique_ptr<char[]> line(new char[length + 1]);
    std::memcpy(line.get(), text, length);
    line[length] = '\0';

    const std::vector<std::string> tokens = check_tokens(line.get(), length);
    check_copies(line.get(), tokens);
    check_interpreter(line.get(), tokens, refuse_targets);

    const std::string narrow(line.get(), length);
    check_normalize(narrow);
    std::u16string wide;
    for (std::size_t i = 1; i + 1 < size; i += 2) {
        wide.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
        if (wide.back() == 0) {
            wide.pop_back();
            break;
        }
    }
    check_normalize(wide);
    check_normalize(std::wstring(wide.begin(), wide.end()));
    return 0;
}
