// The extractor's command line without the system: how a line splits into tokens, how values
// are normalised, and what the switch state machine asks for or refuses, in order.
#include "core/run/command_line_tokens.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace zentrel {
namespace {

using strings = std::vector<std::string>;

// Builds each string from text and length rather than as a C string, and includes the program
// name.
strings all_tokens(const char* line) {
    strings tokens;
    command_line_token token;
    while (next_token(line, token)) tokens.emplace_back(token.text, token.length);
    return tokens;
}

struct token_case {
    const char* what;
    std::string line;
    strings tokens;  // program name first
};

// Each row is checked three ways: the raw tokens, count_line_arguments (which leaves out the
// program name), and copy_line_argument for every index. For example, a line with four quotes
// gives three tokens, so there are two empty arguments.
TEST(CommandLineTokens, SplitsLikeTheExtractor) {
    const token_case cases[] = {
        {"empty line", "", {}},
        {"white space only", " \t\r\n\v\f ", {}},
        {"program name alone", "zt.exe", {"zt.exe"}},
        {"white space before the program name", "  \tzt.exe /q", {"zt.exe", "/q"}},
        {"quoted program name with blanks", "\"C:\\Program Files\\My App\\zt.exe\" /q",
         {"C:\\Program Files\\My App\\zt.exe", "/q"}},
        {"two quotes form an empty token", "zt \"\" /q", {"zt", "", "/q"}},
        {"four quotes form two empty tokens", "zt \"\"\"\"", {"zt", "", ""}},
        {"a quote in the middle is an ordinary character", "zt a\"b c\"", {"zt", "a\"b", "c\""}},
        {"closing quote ends the token at once", "zt \"abc\"def", {"zt", "abc", "def"}},
        {"two quoted tokens without a gap", "zt \"a b\"\"c d\"", {"zt", "a b", "c d"}},
        {"quote directly after the program name", "zt\"x y\"", {"zt\"x", "y\""}},
        {"unterminated quote runs to the end", "zt \"open value  ", {"zt", "open value  "}},
        {"quoted white space is kept", "zt \"\t a \"", {"zt", "\t a "}},
        {"tab, line feed, vertical tab, form feed and return separate",
         "zt\t/q\n/p\va\fb\rc", {"zt", "/q", "/p", "a", "b", "c"}},
        {"bell, backspace and code 14 do not separate", "zt a\x07" "b\x08" "c\x0E" "d",
         {"zt", "a\x07" "b\x08" "c\x0E" "d"}},
        {"bytes 0x80 and above do not separate", "zt caf\xE9\xA0w \x85x \xFFy",
         {"zt", "caf\xE9\xA0w", "\x85x", "\xFFy"}},
        {"trailing white space", "zt /q \t ", {"zt", "/q"}},
    };
    for (const token_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(all_tokens(c.line.c_str()), c.tokens);
        // An empty line has no program name. The ternary keeps the unsigned size minus one from
        // wrapping.
        const std::uint32_t expected_arguments = c.tokens.empty() ? 0 : static_cast<std::uint32_t>(c.tokens.size() - 1);
        EXPECT_EQ(count_line_arguments(c.line.c_str()), expected_arguments);
        char buffer[argument_buffer_size];
        for (std::uint32_t i = 0; i < expected_arguments; ++i) {
            ASSERT_EQ(copy_line_argument(c.line.c_str(), i, buffer), argument_status::present);
            EXPECT_EQ(std::string(buffer), c.tokens[i + 1]);
        }
        // The index equal to the count is absent, and the buffer is still emptied.
        EXPECT_EQ(copy_line_argument(c.line.c_str(), expected_arguments, buffer), argument_status::absent);
        EXPECT_STREQ(buffer, "");
    }
}

TEST(CommandLineTokens, ArgumentsBeyondTheBufferAreRefused) {
    // A token of argument_buffer_size - 1 characters plus its terminator just fits. A token of
    // argument_buffer_size characters does not, whether or not it is quoted.
    const std::string longest(argument_buffer_size - 1, 'a');
    const std::string too_long(argument_buffer_size, 'b');
    const std::string line = "zt " + longest + " \"" + too_long + "\" " + too_long + " last";
    char buffer[argument_buffer_size];
    // Filling the buffer with 'x' makes a missing terminator show up after a refused copy.
    std::memset(buffer, 'x', sizeof buffer);

    ASSERT_EQ(copy_line_argument(line.c_str(), 0, buffer), argument_status::present);
    EXPECT_EQ(std::string(buffer), longest);
    // A too_long argument leaves an empty buffer but still takes its index. That is why "last" is
    // index 3 and the count is 4.
    EXPECT_EQ(copy_line_argument(line.c_str(), 1, buffer), argument_status::too_long);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(copy_line_argument(line.c_str(), 2, buffer), argument_status::too_long);
    EXPECT_EQ(copy_line_argument(line.c_str(), 3, buffer), argument_status::present);
    EXPECT_STREQ(buffer, "last");
    EXPECT_EQ(count_line_arguments(line.c_str()), 4u);
}

TEST(CommandLineTokens, NullLineHasNoArguments) {
    // A null line gives no arguments, and the buffer that held "stale" is emptied.
    char buffer[argument_buffer_size] = "stale";
    EXPECT_EQ(count_line_arguments(nullptr), 0u);
    EXPECT_EQ(copy_line_argument(nullptr, 0, buffer), argument_status::absent);
    EXPECT_STREQ(buffer, "");
}

// ---- normalize_spaces ----

struct normalize_case {
    std::string text;
    std::string normalised;
};

// The byte, UTF-16 and wide tests share these rows. Bell and backspace count as white space here,
// though not when splitting tokens. 0x06, 0x0E and bytes 0x80 and above are kept. Runs of white
// space become one blank, and ends are trimmed, so all-white input becomes empty.
const normalize_case normalize_cases[] = {
    {"", ""},
    {" ", ""},
    {"\x07\x08\t\n\v\f\r ", ""},
    {"abc", "abc"},
    {"  a   b  ", "a b"},
    {" lead", "lead"},
    {"trail\t", "trail"},
    {"a\tb\nc\rd", "a b c d"},
    {"a\x07\x08 b", "a b"},
    {"one two", "one two"},
    {"a\x06" "b\x0E" "c", "a\x06" "b\x0E" "c"},
    {"\xA0x\x85 \xFF", "\xA0x\x85 \xFF"},
};

// The same text with every byte widened to a code unit (0x80 and above stay as they are).
template <typename unit>
std::basic_string<unit> widen(const std::string& text) {
    std::basic_string<unit> wide;
    // Going through unsigned char keeps a byte such as 0xE9 as code unit 0xE9 instead of a
    // sign-extended negative value.
    for (char c : text) wide += static_cast<unit>(static_cast<unsigned char>(c));
    return wide;
}

template <typename unit>
void check_normalize_table() {
    for (const normalize_case& c : normalize_cases) {
        std::basic_string<unit> text = widen<unit>(c.text);
        // normalize_spaces works in place on a zero-terminated buffer and returns the new length.
        // The test compares both the text up to the terminator and that length.
        std::vector<unit> buffer(text.begin(), text.end());
        buffer.push_back(unit(0));
        const std::size_t length = normalize_spaces(buffer.data());
        EXPECT_EQ(std::basic_string<unit>(buffer.data()), widen<unit>(c.normalised)) << "case \"" << c.text << "\"";
        EXPECT_EQ(length, c.normalised.size()) << "case \"" << c.text << "\"";
    }
}

TEST(NormalizeSpaces, AnsiBytes) {
    for (const normalize_case& c : normalize_cases) {
        std::string buffer = c.text;
        // The std::string keeps its old size; reading through c_str() stops at the terminator that
        // the normaliser writes.
        EXPECT_EQ(normalize_spaces(&buffer[0]), c.normalised.size()) << "case \"" << c.text << "\"";
        EXPECT_EQ(std::string(buffer.c_str()), c.normalised) << "case \"" << c.text << "\"";
    }
}

TEST(NormalizeSpaces, Utf16CodeUnits) { check_normalize_table<char16_t>(); }

TEST(NormalizeSpaces, WideCharacters) { check_normalize_table<wchar_t>(); }

TEST(NormalizeSpaces, CodeUnitsAboveAByteAreNeverWhiteSpace) {
    // 0x0120 and 0x0109 end in the bytes of a blank and a tab; U+3000 and U+00A0 are spaces
    // in Unicode but not to this normaliser.
    char16_t text[] = u" \u0120a\u3000\u0109 \u00A0 ";
    // Only code units below 0x100 can be white space. The leading and trailing blanks go, and the
    // six units between them stay, including the inner blank.
    EXPECT_EQ(normalize_spaces(text), 6u);
    EXPECT_EQ(std::u16string(text), u"\u0120a\u3000\u0109 \u00A0");
    // A null pointer of either type gives length 0.
    EXPECT_EQ(normalize_spaces(static_cast<char*>(nullptr)), 0u);
    EXPECT_EQ(normalize_spaces(static_cast<char16_t*>(nullptr)), 0u);
}

// ---- The switch state machine ----

// Writes down every request; the /t value equal to refuse is refused with 18240.
class recording_receiver : public command_line_receiver {
public:
    // Each callback appends a tag and its value, so the event list records both the order of calls
    // and the normalised values the receiver saw.
    void set_quiet_mode() override { events.push_back("q"); }
    void set_password(const char* value) override { events.push_back(std::string("p:") + value); }
    void set_key_file_name(const char* value) override { events.push_back(std::string("k:") + value); }
    // This is the only callback that can refuse. By default refuse holds a value no test line
    // passes.
    message_id set_target(const char* value) override {
        events.push_back(std::string("t:") + value);
        return value == refuse ? MSG_INVALID_DIRECTORY : MSG_NONE;
    }

    strings events;
    std::string refuse = "<none>";
};

struct switch_case {
    const char* what;
    std::string line;
    strings events;
    message_id error;
    bool help;
};

const std::string long_token(argument_buffer_size, 'L');       // 260 bytes: one too many
const std::string longest_token(argument_buffer_size - 1, 'M');  // 259 bytes
// dir_258 plus a backslash plus the terminator fills the buffer exactly. The rows below show that
// dir_259 is refused while dir_258 is accepted with or without its trailing backslash.
const std::string dir_258(argument_buffer_size - 2, 'd');        // a backslash still fits
const std::string dir_259(argument_buffer_size - 1, 'd');        // no room for the backslash

// The first token is always the program name, even "/x". A switch is one letter after a slash or
// hyphen, in either case. Value switches take the next token, which must not begin with a slash or
// hyphen. Password and key file values are normalised and refused if nothing is left. A target is
// kept as given, and an empty target does not count against a later one. A duplicate is reported
// before a conflict.
const switch_case switch_cases[] = {
    {"no token at all", "", {}, MSG_NONE, false},
    {"program name alone", "zt.exe", {}, MSG_NONE, false},
    {"program name that looks like a switch", "/x", {}, MSG_NONE, false},
    {"quoted program name with blanks, then /q", "\"C:\\My Files\\zt.exe\" /q", {"q"}, MSG_NONE, false},
    {"/q twice", "zt /q /q", {"q", "q"}, MSG_NONE, false},
    {"-q and /Q", "zt -q /Q", {"q", "q"}, MSG_NONE, false},
    {"/P in capitals", "zt /P secret", {"p:secret"}, MSG_NONE, false},
    {"-p", "zt -p secret", {"p:secret"}, MSG_NONE, false},
    {"quoted switch", "zt \"/q\"", {"q"}, MSG_NONE, false},
    {"all value switches", "zt /q /p pw /t C:\\out -Q", {"q", "p:pw", "t:C:\\out", "q"}, MSG_NONE, false},
    {"longer switch name", "zt /pass x", {}, MSG_UNKNOWN_SWITCH, false},
    {"slash alone", "zt /", {}, MSG_UNKNOWN_SWITCH, false},
    {"hyphen alone", "zt -", {}, MSG_UNKNOWN_SWITCH, false},
    {"unknown letter", "zt /q /x", {"q"}, MSG_UNKNOWN_SWITCH, false},
    {"high byte after the slash", "zt /\xE9", {}, MSG_UNKNOWN_SWITCH, false},
    {"value where a switch is expected", "zt value", {}, MSG_UNEXPECTED_ARGUMENT, false},
    {"empty token where a switch is expected", "zt \"\"", {}, MSG_UNEXPECTED_ARGUMENT, false},
    {"second token of a broken quote", "zt /p \"a\"b", {"p:a"}, MSG_UNEXPECTED_ARGUMENT, false},
    {"password is normalised", "zt /p \"  a   b  \"", {"p:a b"}, MSG_NONE, false},
    {"password with tabs and bell", "zt /p \"\tx\x07y \"", {"p:x y"}, MSG_NONE, false},
    {"password with high bytes", "zt /p caf\xE9\xA0x /q", {"p:caf\xE9\xA0x", "q"}, MSG_NONE, false},
    {"empty password", "zt /p \"\"", {}, MSG_EMPTY_PASSWORD, false},
    {"blank password", "zt /p \" \t \"", {}, MSG_EMPTY_PASSWORD, false},
    {"key file is normalised", "zt /k \"  my  keys.kf \"", {"k:my keys.kf"}, MSG_NONE, false},
    {"blank key file", "zt /k \"   \"", {}, MSG_MISSING_KEY_FILE_NAME, false},
    {"empty key file", "zt /k \"\"", {}, MSG_MISSING_KEY_FILE_NAME, false},
    {"target keeps its blanks", "zt /t \" C:\\a  b \"", {"t: C:\\a  b "}, MSG_NONE, false},
    {"empty target is accepted", "zt /t \"\"", {"t:"}, MSG_NONE, false},
    {"empty target, then a target", "zt /t \"\" /t C:\\d", {"t:", "t:C:\\d"}, MSG_NONE, false},
    {"target twice", "zt /t C:\\a /t C:\\b", {"t:C:\\a"}, MSG_DUPLICATE_SWITCH, false},
    {"target, then an empty target", "zt /t C:\\a /t \"\"", {"t:C:\\a"}, MSG_DUPLICATE_SWITCH, false},
    {"password twice", "zt /p a /p b", {"p:a"}, MSG_DUPLICATE_SWITCH, false},
    {"key file twice", "zt /k a -K b", {"k:a"}, MSG_DUPLICATE_SWITCH, false},
    {"password after key file", "zt /k a /p b", {"k:a"}, MSG_CONFLICTING_SWITCH, false},
    {"key file after password", "zt /p a /k b", {"p:a"}, MSG_CONFLICTING_SWITCH, false},
    {"duplicate is checked before the conflict", "zt /p a /p b /k c", {"p:a"}, MSG_DUPLICATE_SWITCH, false},
    {"password value begins with a hyphen", "zt /p -x", {}, MSG_VALUE_EXPECTED, false},
    {"key file value is a switch", "zt /k /q", {}, MSG_VALUE_EXPECTED, false},
    {"target value begins with a hyphen", "zt /t -dir", {}, MSG_VALUE_EXPECTED, false},
    {"help is no value", "zt /p /h", {}, MSG_VALUE_EXPECTED, false},
    {"/p last", "zt /p", {}, MSG_MISSING_SWITCH_VALUE, false},
    {"/k last", "zt /q /k", {"q"}, MSG_MISSING_SWITCH_VALUE, false},
    {"/t last", "zt /t", {}, MSG_MISSING_SWITCH_VALUE, false},
    {"/h", "zt /h", {}, MSG_NONE, true},
    {"-H", "zt -H", {}, MSG_NONE, true},
    {"/?", "zt /?", {}, MSG_NONE, true},
    {"/q, /h, then a bad switch that is never read", "zt /q /h /bad", {"q"}, MSG_NONE, true},
    {"/h after a value, before missing values", "zt /p pw /? /p", {"p:pw"}, MSG_NONE, true},
    {"bad switch before /h", "zt /q /x /h", {"q"}, MSG_UNKNOWN_SWITCH, false},
    {"too long switch token", "zt /q " + long_token + " /h", {"q"}, MSG_UNEXPECTED_ARGUMENT, false},
    {"too long password", "zt /p " + long_token, {}, MSG_UNEXPECTED_ARGUMENT, false},
    {"longest password", "zt /p " + longest_token, {"p:" + longest_token}, MSG_NONE, false},
    {"too long quoted target", "zt /t \"" + long_token + "\"", {}, MSG_UNEXPECTED_ARGUMENT, false},
    {"target that fits with its backslash", "zt /t " + dir_258, {"t:" + dir_258}, MSG_NONE, false},
    {"target without room for the backslash", "zt /t " + dir_259, {}, MSG_UNEXPECTED_ARGUMENT, false},
    {"longest target with its backslash", "zt /t " + dir_258 + "\\", {"t:" + dir_258 + "\\"}, MSG_NONE, false},
};

// Requests made before the failing token stay recorded, so interpretation stops at the first error
// without undoing earlier calls. /h stops reading further tokens, but an error found before it
// still wins.
TEST(CommandLineSwitches, StateMachineTable) {
    for (const switch_case& c : switch_cases) {
        SCOPED_TRACE(c.what);
        recording_receiver receiver;
        const command_line_result result = interpret_command_line(c.line.c_str(), receiver);
        EXPECT_EQ(receiver.events, c.events);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.help, c.help);
    }
}

TEST(CommandLineSwitches, NullLineSetsNothing) {
    recording_receiver receiver;
    // A null line sets nothing, is not an error, and is not a help request.
    const command_line_result result = interpret_command_line(nullptr, receiver);
    EXPECT_EQ(result.error, MSG_NONE);
    EXPECT_FALSE(result.help);
    EXPECT_TRUE(receiver.events.empty());
}

TEST(CommandLineSwitches, TargetRefusedByTheReceiverEndsTheRun) {
    recording_receiver receiver;
    receiver.refuse = "bad";
    // The receiver's refusal becomes the result's error, and the /q after it is never passed on.
    const command_line_result result = interpret_command_line("zt /t bad /q", receiver);
    EXPECT_EQ(result.error, MSG_INVALID_DIRECTORY);
    EXPECT_FALSE(result.help);
    EXPECT_EQ(receiver.events, (strings{"t:bad"}));
}

}  // namespace
}  // namespace zentrel
