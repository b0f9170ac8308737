// A strict reader of JSON text for the tests: it accepts only what the JSON grammar allows
// (no raw control characters in strings, no bad escapes, no trailing text) and keeps
// strings as UTF-16, \uXXXX escapes of unpaired surrogates included, so that a name can be
// compared with the one packed unit for unit.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cli_test {

// One node of any kind. Only the fields that belong to its kind are set; the others keep their
// defaults.
struct json_value {
    enum kind_type { null, boolean, number, string, array, object };
    kind_type kind = null;
    bool truth = false;
    std::string number_text;  // as written
    std::u16string text;
    std::vector<json_value> items;
    std::vector<std::pair<std::string, json_value>> members;  // names in UTF-8, in order

    // The member of that name; a null value when there is none.
    const json_value& operator[](const std::string& name) const {
        // A function-local static, so the returned reference stays valid and chains such as
        // v["a"]["b"] on absent members yield null.
        static const json_value missing;
        // Linear search that returns the first member of that name. A duplicate name in the input
        // is seen only by walking members.
        for (const auto& member : members) {
            if (member.first == name) return member.second;
        }
        return missing;
    }
    bool has(const std::string& name) const {
        for (const auto& member : members) {
            if (member.first == name) return true;
        }
        return false;
    }
    // std::stoull stops at the first character that is not a digit, so "1.5" gives 1. It throws
    // when the text does not start with a number.
    std::uint64_t unsigned_number() const { return std::stoull(number_text); }
    // ASCII texts (kinds, times) as narrow strings.
    std::string ascii() const { return std::string(text.begin(), text.end()); }
};

class json_reader {
public:
    // Keeps a reference to input, so the string must outlive the reader. read_json only uses it
    // within one full expression.
    explicit json_reader(const std::string& input) : in_(input) {}

    // The value the whole input holds, or nothing when it is not valid JSON.
    std::optional<json_value> read() {
        json_value value;
        skip_space();
        if (!read_value(value, 0)) return std::nullopt;
        skip_space();
        // Any non-space text after the value fails the whole read. For example, "1 2" reads 1 and
        // then stops at '2'.
        if (at_ != in_.size()) return std::nullopt;
        return value;
    }

private:
    void skip_space() {
        while (at_ < in_.size() && (in_[at_] == ' ' || in_[at_] == '\t' || in_[at_] == '\n' || in_[at_] == '\r')) ++at_;
    }
    bool take(char c) {
        if (at_ < in_.size() && in_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // compare with a count past the end compares only what remains, so a cut-off "tru" fails.
    bool take_word(const char* word) {
        const std::string text(word);
        if (in_.compare(at_, text.size(), text) != 0) return false;
        at_ += text.size();
        return true;
    }

    // depth grows by one per nesting level; past 64 levels the read fails instead of recursing
    // further. The first character chooses the branch, and anything unexpected is tried as a
    // number, which then fails.
    bool read_value(json_value& value, int depth) {
        if (depth > 64 || at_ >= in_.size()) return false;
        const char c = in_[at_];
        if (c == '{') return read_object(value, depth);
        if (c == '[') return read_array(value, depth);
        if (c == '"') {
            value.kind = json_value::string;
            return read_string(value.text);
        }
        if (take_word("true")) {
            value.kind = json_value::boolean;
            value.truth = true;
            return true;
        }
        if (take_word("false")) {
            value.kind = json_value::boolean;
            return true;
        }
        // kind already defaults to null.
        if (take_word("null")) return true;
        return read_number(value);
    }

    // The integer part is either a single 0 or digits. "01" therefore reads 0 and then fails in
    // read() at the trailing '1'. A leading '+' is not accepted.
    bool read_number(json_value& value) {
        const std::size_t start = at_;
        take('-');
        if (take('0')) {
        } else if (!read_digits()) {
            return false;
        }
        // "1." fails, because a point needs digits after it.
        if (take('.') && !read_digits()) return false;
        if (take('e') || take('E')) {
            if (!take('+')) take('-');
            if (!read_digits()) return false;
        }
        value.kind = json_value::number;
        value.number_text = in_.substr(start, at_ - start);
        return true;
    }
    bool read_digits() {
        const std::size_t start = at_;
        while (at_ < in_.size() && in_[at_] >= '0' && in_[at_] <= '9') ++at_;
        return at_ > start;
    }

    // ++at_ passes the '['. After a comma a value is required, so "[1,]" fails. On failure the
    // partly read item stays in items, but read() then returns nothing.
    bool read_array(json_value& value, int depth) {
        value.kind = json_value::array;
        ++at_;
        skip_space();
        if (take(']')) return true;
        for (;;) {
            value.items.emplace_back();
            skip_space();
            if (!read_value(value.items.back(), depth + 1)) return false;
            skip_space();
            if (take(']')) return true;
            if (!take(',')) return false;
        }
    }

    // Names are read as UTF-16 and narrowed unit by unit, so only ASCII names compare as written.
    bool read_object(json_value& value, int depth) {
        value.kind = json_value::object;
        ++at_;
        skip_space();
        if (take('}')) return true;
        for (;;) {
            skip_space();
            std::u16string name;
            if (at_ >= in_.size() || in_[at_] != '"' || !read_string(name)) return false;
            skip_space();
            if (!take(':')) return false;
            skip_space();
            value.members.emplace_back(std::string(name.begin(), name.end()), json_value());
            if (!read_value(value.members.back().second, depth + 1)) return false;
            skip_space();
            if (take('}')) return true;
            if (!take(',')) return false;
        }
    }

    // Needs exactly four hex digits in either case. "D83D" gives 0xD83D.
    bool read_hex4(std::uint32_t& unit) {
        if (at_ + 4 > in_.size()) return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = in_[at_++];
            unit <<= 4;
            if (c >= '0' && c <= '9') {
                unit |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                unit |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                unit |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }

    bool read_escape(std::u16string& text) {
        if (at_ >= in_.size()) return false;
        const char c = in_[at_++];
        static const std::string simple = "\"\\/bfnrt";
        static const char16_t meaning[] = {u'"', u'\\', u'/', u'\b', u'\f', u'\n', u'\r', u'\t'};
        const std::size_t found = simple.find(c);
        if (found != std::string::npos) {
            text.push_back(meaning[found]);
            return true;
        }
        if (c != 'u') return false;
        std::uint32_t unit;
        if (!read_hex4(unit)) return false;
        text.push_back(static_cast<char16_t>(unit));
        return true;
    }

    // One UTF-8 character (not a control character) as UTF-16.
    bool read_utf8(std::u16string& text) {
        // Called only while at_ is inside the input. Bytes below 0x20 are raw control characters,
        // which JSON forbids inside strings.
        const auto lead = static_cast<unsigned char>(in_[at_++]);
        if (lead < 0x20) return false;
        if (lead < 0x80) {
            text.push_back(lead);
            return true;
        }
        // The lead byte gives the count of continuation bytes. 0x80 to 0xC1 are continuation bytes
        // or overlong two-byte leads, so they fail.
        int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
        // A lead above 0xF4 could only encode values beyond U+10FFFF.
        if (extra < 0 || lead > 0xF4 || at_ + static_cast<std::size_t>(extra) > in_.size()) return false;
        // 0x3F >> extra leaves 5, 4 or 3 payload bits for the 2-, 3- and 4-byte forms.
        std::uint32_t code = lead & (0x3F >> extra);
        for (int i = 0; i < extra; ++i) {
            const auto next = static_cast<unsigned char>(in_[at_++]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (code < least[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        // For example, U+1F600 minus 0x10000 is 0xF600; the high unit is 0xD800 + 0x3D = 0xD83D
        // and the low unit is 0xDC00 + 0x200 = 0xDE00.
        if (code >= 0x10000) {
            text.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            text.push_back(static_cast<char16_t>(code));
        }
        return true;
    }

    // Called with at_ on the opening quote. Input that ends before the closing quote fails.
    bool read_string(std::u16string& text) {
        ++at_;  // the opening quote
        while (at_ < in_.size()) {
            if (take('"')) return true;
            if (take('\\')) {
                if (!read_escape(text)) return false;
            } else if (!read_utf8(text)) {
                return false;
            }
        }
        return false;
    }

    const std::string& in_;
    std::size_t at_ = 0;
};

// Gives nothing for any input that is not exactly one JSON value with optional surrounding
// whitespace.
inline std::optional<json_value> read_json(const std::string& text) { return json_reader(text).read(); }

}  // namespace cli_test
