// wide_string: the extractor's growable, zero-terminated UTF-16 string for paths, tokens,
// registry values and message-table texts.
//
// - Capacity: for n code units the smallest multiple of 16 above n; it only grows (no
//   doubling), so assigning a shorter text keeps the buffer.
// - Every buffer is overwritten with zeros before it is freed: the UTF-16 buffer over its
//   whole capacity, the ANSI copy over its length.
// - narrow() makes an ANSI-code-page copy that lives until the next change.
// - Equality is exact, or ignores case when the object was told so; a copy starts exact.
// - Allocation failures raise sys_error E_OUTOFMEMORY.
#pragma once

#include <windows.h>

#include <cstdint>

namespace zentrel {

class wide_string {
public:
    static constexpr std::uint32_t npos = 0xFFFFFFFFu;

    wide_string();
    wide_string(const wide_string& other);
    explicit wide_string(const char* ansi_text);
    explicit wide_string(const wchar_t* text);
    ~wide_string();
    wide_string& operator=(const wide_string& other) { assign(other); return *this; }

    std::uint32_t length() const { return length_; }
    std::uint32_t capacity() const { return capacity_; }
    const wchar_t* c_str() const { return buffer_; }
    // Pointer into the text at min(index, length).
    wchar_t* at(std::uint32_t index);
    // ANSI copy, owned by this object until the next change.
    const char* narrow();
    // Returns the previous setting.
    bool set_case_sensitive(bool case_sensitive);
    bool equals(const wide_string& other) const;
    bool equals(const wchar_t* text) const;  // null text: E_INVALIDARG

    void assign(const wide_string& other);
    void assign(const char* ansi_text);      // null: empty
    void assign(const wchar_t* text);        // null: empty
    void append(const wide_string& other);
    void append(const char* ansi_text);      // null: nothing
    void append(const wchar_t* text);        // null: nothing
    wide_string concatenate(const wide_string& other) const;
    wide_string concatenate(const char* ansi_text) const;
    wide_string concatenate(const wchar_t* text) const;
    void insert(const char* ansi_text, std::uint32_t position);
    void insert(const wchar_t* text, std::uint32_t position);
    void erase(std::uint32_t index, std::uint32_t count);
    wide_string substring(std::uint32_t position, std::uint32_t count) const;
    void to_lower();
    // Lower-cases the text, then upper-cases every character that follows a delimiter (and
    // the first). Null: nothing; empty: the default set " \t.,!?\"'()".
    void capitalize_words(const wchar_t* delimiters);
    // Loads a message-table text (UTF-16 first, ANSI as a fall-back), cut to 269 units; raises
    // sys_error with the last error when the id has no text.
    void load(UINT id, HINSTANCE module);

private:
    void drop_narrow();
    void reserve_for(std::uint32_t length);  // grows by the capacity rule, keeping the text
    void assign_units(const wchar_t* text, std::uint32_t length);
    void insert_units(const wchar_t* text, std::uint32_t length, std::uint32_t position);

    char* narrow_ = nullptr;
    wchar_t* buffer_ = nullptr;
    std::uint32_t capacity_ = 0;
    std::uint32_t length_ = 0;
    bool case_sensitive_ = true;
};

// Zero a text that is not a wide_string over its length (null is accepted).
void wipe_text(char* text);
void wipe_text(wchar_t* text);

}  // namespace zentrel
