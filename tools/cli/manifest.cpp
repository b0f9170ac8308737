/*
 * Reads a manifest file and turns each directive line into a manifest_entry. read_manifest loads
 * the whole file and fixes the base directory for host paths. parse_manifest then walks the lines
 * and splits each one with split_manifest_line. parse_line looks the first word up in the
 * directive table, checks the argument count and converts every word. A fault inside a line is
 * thrown as line_error and rethrown once as usage_failure carrying the manifest name and line
 * number.
 */
#include "manifest.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "core/extract/target_names.h"
#include "core/objects/directory_id_table.h"
#include "failure_report.h"
#include "text_codec.h"

namespace zentrel::cli {
namespace {

// One row per directive name. The two counts bound the words after the name, and parse_line
// switches on kind.
struct directive {
    const char* name;
    manifest_kind kind;
    unsigned min_words;  // after the directive's name
    unsigned max_words;
};

// Two spellings map to colour_background. The table is searched in order, so the first row with a
// matching name wins.
const directive directives[] = {
    {"file", manifest_kind::file, 2, 3},
    {"file-replace", manifest_kind::file_replace, 2, 3},
    {"directory", manifest_kind::directory, 1, 2},
    {"shortcut", manifest_kind::shortcut, 5, 5},
    {"comment", manifest_kind::comment, 1, 1},
    {"colour-background", manifest_kind::colour_background, 3, 3},
    {"color-background", manifest_kind::colour_background, 3, 3},
    {"bitmap-background", manifest_kind::bitmap_background, 2, 2},
    {"metafile", manifest_kind::metafile, 5, 5},
    {"splash", manifest_kind::splash, 1, 1},
    {"uninstall", manifest_kind::uninstall, 2, 3},
};

// Where a line went wrong; caught by parse_manifest to add the file name and line number.
struct line_error {
    std::string reason;
};

// Carriage return counts as blank, so lines of a CR LF file lose their trailing CR when split.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Every parcel string is converted before it is used; invalid UTF-8 fails the line instead of
// being replaced.
std::u16string to_utf16(const std::string& word) {
    std::optional<std::u16string> wide = utf8_to_utf16(word);
    if (!wide) throw line_error{"not valid UTF-8"};
    return *wide;
}

// Accepts only digits of the base, with no sign, prefix or blanks, and rejects an empty text.
// Before each step it checks that value * base + digit stays within 64 bits, so an overlong number
// is rejected rather than wrapped.
std::optional<std::uint64_t> parse_unsigned(const std::string& text, int base) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
            digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        } else {
            return std::nullopt;
        }
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / base) return std::nullopt;
        value = value * base + static_cast<unsigned>(digit);
    }
    return value;
}

// Hexadecimal, with or without 0x.
std::uint32_t parse_hex32(const std::string& word, const char* what) {
    // The prefix is stripped only when something follows it, so "0x" alone fails on the x. For
    // example, 0x21 yields 33.
    std::string digits = word;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
    const std::optional<std::uint64_t> value = parse_unsigned(digits, 16);
    if (!value || *value > 0xFFFFFFFFu) throw line_error{std::string(what) + " must be a 32-bit hexadecimal number"};
    return static_cast<std::uint32_t>(*value);
}

std::int32_t parse_coordinate(const std::string& word) {
    const bool negative = !word.empty() && word[0] == '-';
    const std::optional<std::uint64_t> value = parse_unsigned(negative ? word.substr(1) : word, 10);
    // The limit is one larger for negatives, so -2147483648 is accepted. A bare "-" leaves an
    // empty text and fails.
    if (!value || *value > (negative ? 2147483648ull : 2147483647ull)) {
        throw line_error{"a coordinate must be a 32-bit decimal number"};
    }
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(*value) : static_cast<std::int64_t>(*value));
}

// #RRGGBB, or a colour reference as stored (red in bits 0 to 7): 0x00BBGGRR.
std::uint32_t parse_colour(const std::string& word) {
    if (!word.empty() && word[0] == '#') {
        const std::optional<std::uint64_t> rgb = word.size() == 7 ? parse_unsigned(word.substr(1), 16) : std::nullopt;
        if (!rgb) throw line_error{"a colour is #RRGGBB or 0x00BBGGRR"};
        // Example: #FF8000 gives red 0xFF, green 0x80 and blue 0x00, stored as 0x000080FF.
        const std::uint32_t red = static_cast<std::uint32_t>(*rgb >> 16) & 0xFF;
        const std::uint32_t green = static_cast<std::uint32_t>(*rgb >> 8) & 0xFF;
        const std::uint32_t blue = static_cast<std::uint32_t>(*rgb) & 0xFF;
        return red | (green << 8) | (blue << 16);
    }
    // Unlike attributes, a colour without # must carry the 0x prefix; it is then stored unchanged.
    if (word.size() < 3 || word[0] != '0' || (word[1] != 'x' && word[1] != 'X')) {
        throw line_error{"a colour is #RRGGBB or 0x00BBGGRR"};
    }
    return parse_hex32(word, "a colour reference");
}

// Both the names and their numeric forms are accepted; the result is the stored gradient value.
std::uint32_t parse_gradient(const std::string& word) {
    if (word == "solid" || word == "0") return 0;
    if (word == "horizontal" || word == "1") return 1;
    if (word == "vertical" || word == "2") return 2;
    throw line_error{"the gradient is solid, horizontal or vertical"};
}

// tile stores 1 and centre stores 0, and the spelling center is accepted too.
std::uint32_t parse_tile(const std::string& word) {
    if (word == "tile") return 1;
    if (word == "centre" || word == "center") return 0;
    throw line_error{"a bitmap background is placed with tile or centre"};
}

// A relative host name resolves against base, the manifest's directory, not against the current
// directory.
std::filesystem::path host_path(const std::string& word, const std::filesystem::path& base) {
    if (word.empty()) throw line_error{"a host file name is empty"};
    const std::filesystem::path path(word);
    return path.is_absolute() ? path : base / path;
}

// A parcel path the extractor takes: the ID of one of the tables set aside, the rest checked.
std::u16string parcel_path(const std::string& word, const directory_id_table* first,
                           const directory_id_table* second = nullptr) {
    if (word.empty()) throw line_error{"a parcel path is empty"};
    std::u16string path = to_utf16(word);
    // The UTF-16 form is what gets checked and stored, so the check sees exactly what the parcel
    // will hold.
    const name_fault fault = check_parcel_path(path, first, second);
    if (fault != name_fault::none) throw line_error{"\"" + word + "\" holds " + describe(fault)};
    return path;
}

const directive& find_directive(const std::string& name) {
    for (const directive& entry : directives) {
        if (name == entry.name) return entry;
    }
    throw line_error{"unknown directive \"" + name + "\""};
}

manifest_entry parse_line(const std::vector<std::string>& words, const std::filesystem::path& base) {
    const directive& found = find_directive(words[0]);
    const std::size_t count = words.size() - 1;
    // Example: "file a" gives "file takes 2 or 3 arguments, not 1".
    if (count < found.min_words || count > found.max_words) {
        throw line_error{std::string(found.name) + " takes " + std::to_string(found.min_words) +
                         (found.max_words != found.min_words ? " or " + std::to_string(found.max_words) : "") +
                         " arguments, not " + std::to_string(count)};
    }
    manifest_entry entry;
    entry.kind = found.kind;
    switch (found.kind) {
    case manifest_kind::file:
    case manifest_kind::file_replace:
        entry.source = host_path(words[1], base);
        // File targets are checked against the system ID table alone; directory targets are
        // checked against both the system and shell tables.
        entry.target = parcel_path(words[2], &system_id_table());
        if (count == 3) entry.attributes = parse_hex32(words[3], "attributes");
        break;
    case manifest_kind::directory:
        entry.target = parcel_path(words[1], &system_id_table(), &shell_id_table());
        if (count == 2) entry.attributes = parse_hex32(words[2], "attributes");
        break;
    case manifest_kind::shortcut:
        // All five words are kept as UTF-16, and only the link path is validated, against the
        // shell table. The empty check comes first so that it gives its own message.
        for (unsigned i = 0; i < 5; ++i) entry.strings[i] = to_utf16(words[i + 1]);
        if (entry.strings[0].empty()) throw line_error{"a shortcut needs a link path"};
        parcel_path(words[1], &shell_id_table());
        break;
    case manifest_kind::comment:
    case manifest_kind::splash:
        entry.source = host_path(words[1], base);
        break;
    case manifest_kind::colour_background:
        // numbers[] holds different values per kind: two colours and a gradient here, the tile
        // mode for a bitmap, and four coordinates for a metafile.
        entry.numbers[0] = parse_colour(words[1]);
        entry.numbers[1] = parse_colour(words[2]);
        entry.numbers[2] = parse_gradient(words[3]);
        break;
    case manifest_kind::bitmap_background:
        entry.numbers[0] = parse_tile(words[1]);
        entry.source = host_path(words[2], base);
        break;
    case manifest_kind::metafile:
        for (unsigned i = 0; i < 4; ++i) entry.numbers[i] = parse_coordinate(words[i + 1]);
        entry.source = host_path(words[5], base);
        break;
    case manifest_kind::uninstall:
        entry.target = to_utf16(words[1]);
        if (entry.target.empty()) throw line_error{"the uninstall record needs a name"};
        // The uninstall name must pass the single-name check, so it cannot be a path.
        if (check_single_name(entry.target) != name_fault::none) {
            throw line_error{"the uninstall name \"" + words[1] + "\" holds " + describe(check_single_name(entry.target))};
        }
        entry.source = host_path(words[2], base);
        if (count == 3) entry.attributes = parse_hex32(words[3], "attributes");
        break;
    }
    return entry;
}

}  // namespace

// Quotes are special only at the start of a word. A closing quote ends the word even when text
// follows, so "a"b gives the two words a and b. "" gives one empty word, and "a ""b""" gives a
// "b". Returns nullopt when a quote is never closed.
std::optional<std::vector<std::string>> split_manifest_line(const std::string& line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    for (;;) {
        while (i < line.size() && is_blank(line[i])) ++i;
        if (i == line.size()) return words;
        std::string word;
        if (line[i] == '"') {
            ++i;
            for (;;) {
                if (i == line.size()) return std::nullopt;
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        word.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                word.push_back(line[i++]);
            }
        } else {
            while (i < line.size() && !is_blank(line[i])) word.push_back(line[i++]);
        }
        words.push_back(word);
    }
}

std::vector<manifest_entry> parse_manifest(const std::string& text, const std::string& name,
                                           const std::filesystem::path& base) {
    std::vector<manifest_entry> entries;
    std::istringstream lines(text);
    std::string line;
    // number counts every line, blank and comment lines included, so errors name the line an
    // editor shows.
    unsigned number = 0;
    bool uninstall_seen = false;
    while (std::getline(lines, line)) {
        ++number;
        // A three-byte prefix is removed from the first line only, so that the directive name
        // after it still matches.
        if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        try {
            const std::optional<std::vector<std::string>> words = split_manifest_line(line);
            if (!words) throw line_error{"a quote is not closed"};
            // A line is a comment when its first word starts with #, even if that word was quoted.
            // A # later on a line is an ordinary word and so usually causes an argument-count
            // error.
            if (words->empty() || (*words)[0][0] == '#') continue;
            manifest_entry entry = parse_line(*words, base);
            entry.line = number;
            if (entry.kind == manifest_kind::uninstall) {
                // The one-uninstall rule spans lines, so it is enforced here rather than in
                // parse_line.
                if (uninstall_seen) throw line_error{"a parcel holds at most one uninstall record"};
                uninstall_seen = true;
            }
            entries.push_back(std::move(entry));
        } catch (const line_error& error) {
            throw usage_failure{name + ":" + std::to_string(number) + ": " + error.reason};
        }
    }
    return entries;
}

std::vector<manifest_entry> read_manifest(const std::filesystem::path& path) {
    // errno is cleared first, so the message adds a system reason only when the open set one.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw tool_failure{"cannot read the manifest " + path.string() + (errno ? ": " + std::string(std::strerror(errno)) : "")};
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::path base = path.parent_path();
    // A bare file name has an empty parent, and "." then makes host paths resolve against the
    // current directory.
    if (base.empty()) base = ".";
    return parse_manifest(text, path.string(), base);
}

}  // namespace zentrel::cli
