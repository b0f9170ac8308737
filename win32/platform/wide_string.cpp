// wide_string: growth by the capacity rule, conversions through the ANSI code page, and the
// wiping of every buffer before it is freed (see wide_string.h).
#include "win32/platform/wide_string.h"

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <new>

#include "core/base/errors.h"
#include "core/base/secure_wipe.h"

namespace zentrel {

namespace {

constexpr std::int32_t out_of_memory = static_cast<std::int32_t>(0x8007000Eu);  // E_OUTOFMEMORY
constexpr std::int32_t invalid_argument = static_cast<std::int32_t>(0x80070057u);  // E_INVALIDARG
// Texts loaded from the message table are cut to this buffer, terminator included.
constexpr int load_buffer_units = 270;
// The largest length whose capacity still has a byte size that a 32-bit size_t can hold.
constexpr std::uint32_t max_length = 0x3FFFFFEFu;
const wchar_t default_delimiters[] = L" \t.,!?\"'()";

// The smallest multiple of 16 above length.
std::uint32_t capacity_for(std::uint32_t length) {
    if (length > max_length) throw sys_error{out_of_memory};
    // Adding 16 before masking keeps the capacity above the length, which leaves room for the
    // terminator: lengths 0 and 15 give 16, and 16 gives 32.
    return (length + 16) & ~std::uint32_t{15};
}

wchar_t* allocate_units(std::uint32_t capacity) {
    // The non-throwing new turns an allocation failure into sys_error E_OUTOFMEMORY instead of
    // std::bad_alloc.
    wchar_t* buffer = new (std::nothrow) wchar_t[capacity];
    if (buffer == nullptr) throw sys_error{out_of_memory};
    return buffer;
}

void release_units(wchar_t* buffer, std::uint32_t capacity) {
    if (buffer == nullptr) return;
    // The whole capacity is wiped, not just the current text, since earlier and longer contents
    // may remain past the terminator.
    secure_wipe(buffer, std::size_t{capacity} * sizeof(wchar_t));
    delete[] buffer;
}

std::uint32_t units_in(const wchar_t* text) {
    const std::size_t length = std::wcslen(text);
    // The same limit as capacity_for, checked before the length is narrowed to 32 bits.
    if (length > max_length) throw sys_error{out_of_memory};
    return static_cast<std::uint32_t>(length);
}

// The UTF-16 form of an ANSI text in a wide_string-owned temporary, so that it is wiped too.
class converted_ansi {
public:
    explicit converted_ansi(const char* ansi_text) {
        // A null text leaves units_ null and the length 0; assign turns that into an empty string,
        // and insert and append make no change.
        if (ansi_text == nullptr) return;
        const int units = MultiByteToWideChar(CP_ACP, 0, ansi_text, -1, nullptr, 0);
        if (units <= 0) throw sys_error{static_cast<std::int32_t>(GetLastError())};
        // The converted count includes the terminator, so the buffer holds it exactly and the
        // length is one less.
        capacity_ = static_cast<std::uint32_t>(units);
        units_ = allocate_units(capacity_);
        if (MultiByteToWideChar(CP_ACP, 0, ansi_text, -1, units_, units) <= 0) {
            const std::int32_t code = static_cast<std::int32_t>(GetLastError());
            // The code is taken before the buffer is released, so the thrown code is the
            // conversion's.
            release_units(units_, capacity_);
            throw sys_error{code};
        }
        length_ = capacity_ - 1;
    }
    ~converted_ansi() { release_units(units_, capacity_); }
    converted_ansi(const converted_ansi&) = delete;
    converted_ansi& operator=(const converted_ansi&) = delete;

    const wchar_t* text() const { return units_; }  // null for a null ANSI text
    std::uint32_t length() const { return length_; }

private:
    wchar_t* units_ = nullptr;
    std::uint32_t capacity_ = 0;
    std::uint32_t length_ = 0;
};

}  // namespace

// ---- Construction ----

wide_string::wide_string() {
    capacity_ = capacity_for(0);
    buffer_ = allocate_units(capacity_);
    // Every wide_string owns a terminated buffer from construction on; the converting constructors
    // rely on this by delegating here.
    buffer_[0] = L'\0';
}

wide_string::wide_string(const wide_string& other) {
    capacity_ = other.capacity_;
    buffer_ = allocate_units(capacity_);
    length_ = other.length_;
    // Copying length_ + 1 units brings the terminator along with the text.
    std::wmemcpy(buffer_, other.buffer_, std::size_t{length_} + 1);
}

wide_string::wide_string(const char* ansi_text) : wide_string() { assign(ansi_text); }

wide_string::wide_string(const wchar_t* text) : wide_string() { assign(text); }

wide_string::~wide_string() {
    // The narrow copy is separate heap memory, so it is wiped and freed first.
    drop_narrow();
    release_units(buffer_, capacity_);
}

// ---- Access ----

wchar_t* wide_string::at(std::uint32_t index) { return buffer_ + (index < length_ ? index : length_); }

const char* wide_string::narrow() {
    // Any earlier narrow copy is released, so a pointer returned by a previous call becomes
    // invalid.
    drop_narrow();
    const int bytes = WideCharToMultiByte(CP_ACP, 0, buffer_, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) throw sys_error{static_cast<std::int32_t>(GetLastError())};
    char* copy = new (std::nothrow) char[static_cast<std::size_t>(bytes)];
    if (copy == nullptr) throw sys_error{out_of_memory};
    if (WideCharToMultiByte(CP_ACP, 0, buffer_, -1, copy, bytes, nullptr, nullptr) <= 0) {
        const std::int32_t code = static_cast<std::int32_t>(GetLastError());
        secure_wipe(copy, static_cast<std::size_t>(bytes));
        delete[] copy;
        throw sys_error{code};
    }
    // The object owns the copy; it stays valid until the next change or the next narrow call, each
    // of which calls drop_narrow.
    narrow_ = copy;
    return narrow_;
}

bool wide_string::set_case_sensitive(bool case_sensitive) {
    const bool previous = case_sensitive_;
    case_sensitive_ = case_sensitive;
    // Returns the old setting so the caller can restore it.
    return previous;
}

bool wide_string::equals(const wide_string& other) const { return equals(other.buffer_); }

bool wide_string::equals(const wchar_t* text) const {
    if (text == nullptr) throw sys_error{invalid_argument};
    if (case_sensitive_) return std::wcscmp(buffer_, text) == 0;
    // Only this object's case setting counts; when comparing with another wide_string, that
    // string's own flag is ignored.
    return _wcsicmp(buffer_, text) == 0;
}

// ---- Changes ----

void wide_string::assign(const wide_string& other) {
    // Returning early on self-assignment also keeps any narrow copy, which assign_units would
    // drop.
    if (&other == this) return;
    assign_units(other.buffer_, other.length_);
}

void wide_string::assign(const char* ansi_text) {
    const converted_ansi converted(ansi_text);
    assign_units(converted.text(), converted.length());
}

void wide_string::assign(const wchar_t* text) { assign_units(text, text == nullptr ? 0 : units_in(text)); }

// Appending a string to itself works because insert_units first copies text that lies in its own
// buffer.
void wide_string::append(const wide_string& other) { insert_units(other.buffer_, other.length_, length_); }

void wide_string::append(const char* ansi_text) {
    const converted_ansi converted(ansi_text);
    insert_units(converted.text(), converted.length(), length_);
}

void wide_string::append(const wchar_t* text) {
    if (text == nullptr) return;
    insert_units(text, units_in(text), length_);
}

wide_string wide_string::concatenate(const wide_string& other) const {
    wide_string result(*this);
    result.append(other);
    return result;
}

wide_string wide_string::concatenate(const char* ansi_text) const {
    wide_string result(*this);
    result.append(ansi_text);
    return result;
}

wide_string wide_string::concatenate(const wchar_t* text) const {
    wide_string result(*this);
    result.append(text);
    return result;
}

void wide_string::insert(const char* ansi_text, std::uint32_t position) {
    const converted_ansi converted(ansi_text);
    insert_units(converted.text(), converted.length(), position);
}

void wide_string::insert(const wchar_t* text, std::uint32_t position) {
    if (text == nullptr) return;
    insert_units(text, units_in(text), position);
}

void wide_string::erase(std::uint32_t index, std::uint32_t count) {
    drop_narrow();
    if (index >= length_ || count == 0) return;
    // A count that reaches past the end, or npos, truncates at index instead of moving anything.
    if (count == npos || count >= length_ - index) {
        length_ = index;
    } else {
        // For example, with length 10, erase(3, 4) moves the 3 units at 7 to 9 down to 3 and
        // leaves length 6.
        std::wmemmove(buffer_ + index, buffer_ + index + count, length_ - index - count);
        length_ -= count;
    }
    buffer_[length_] = L'\0';
}

wide_string wide_string::substring(std::uint32_t position, std::uint32_t count) const {
    wide_string result;
    // A position at or past the end gives an empty result; a count larger than the rest is clamped
    // to the rest.
    if (position >= length_) return result;
    const std::uint32_t rest = length_ - position;
    result.assign_units(buffer_ + position, count < rest ? count : rest);
    return result;
}

void wide_string::to_lower() {
    drop_narrow();
    for (std::uint32_t i = 0; i < length_; ++i) buffer_[i] = static_cast<wchar_t>(towlower(buffer_[i]));
}

void wide_string::capitalize_words(const wchar_t* delimiters) {
    if (delimiters == nullptr) return;
    if (delimiters[0] == L'\0') delimiters = default_delimiters;
    drop_narrow();
    if (length_ == 0) return;
    // Lowering everything first means only the word starts end up upper case: "hELLO wORLD"
    // becomes "Hello World".
    to_lower();
    bool word_starts = true;
    for (std::uint32_t i = 0; i < length_; ++i) {
        // A delimiter makes the next non-delimiter a word start; consecutive delimiters change
        // nothing.
        if (std::wcschr(delimiters, buffer_[i]) != nullptr) {
            word_starts = true;
            continue;
        }
        if (word_starts) buffer_[i] = static_cast<wchar_t>(towupper(buffer_[i]));
        word_starts = false;
    }
}

// UTF-16 first; the ANSI string and a conversion where the system offers no UTF-16 loading.
void wide_string::load(UINT id, HINSTANCE module) {
    drop_narrow();
    wchar_t text[load_buffer_units];
    // A result of 0 or less, which a missing string also gives, sends the call to the ANSI
    // resource next.
    int units = LoadStringW(module, id, text, load_buffer_units);
    if (units <= 0) {
        char ansi[load_buffer_units];
        units = LoadStringA(module, id, ansi, load_buffer_units);
        // MultiByteToWideChar counts the terminator, so one is subtracted; a failed conversion
        // gives -1, which counts as a failure below.
        if (units > 0) units = MultiByteToWideChar(CP_ACP, 0, ansi, -1, text, load_buffer_units) - 1;
        secure_wipe(ansi, sizeof ansi);
    }
    if (units <= 0) {
        const std::int32_t code = static_cast<std::int32_t>(GetLastError());
        // The string is emptied before throwing, so it never keeps the previous text after a
        // failed load.
        assign_units(nullptr, 0);
        throw sys_error{code};
    }
    // Forces a terminator into the last unit so that assign's wcslen stays inside the buffer.
    text[load_buffer_units - 1] = L'\0';
    assign(text);
    // The stack copy is wiped once assign has copied it, as was done for the ANSI copy.
    secure_wipe(text, sizeof text);
}

// ---- Internals ----

void wide_string::drop_narrow() {
    if (narrow_ == nullptr) return;
    // Adding 1 to strlen wipes the terminator too; the conversion in narrow always leaves narrow_
    // terminated.
    secure_wipe(narrow_, std::strlen(narrow_) + 1);
    delete[] narrow_;
    narrow_ = nullptr;
}

void wide_string::reserve_for(std::uint32_t length) {
    // The capacity must exceed the length by at least one for the terminator, so a length equal to
    // the capacity also grows.
    if (length < capacity_) return;
    const std::uint32_t capacity = capacity_for(length);
    wchar_t* buffer = allocate_units(capacity);
    // The current text and its terminator are copied into the larger buffer before the old one is
    // wiped and freed.
    std::wmemcpy(buffer, buffer_, std::size_t{length_} + 1);
    release_units(buffer_, capacity_);
    buffer_ = buffer;
    capacity_ = capacity;
}

// The text may lie inside this object's own buffer (a part of itself): it is moved, not
// copied, and the buffer only grows when the text cannot be in it.
void wide_string::assign_units(const wchar_t* text, std::uint32_t length) {
    drop_narrow();
    // The new buffer is allocated without copying, since the old contents are replaced anyway.
    if (length >= capacity_) {
        const std::uint32_t capacity = capacity_for(length);
        wchar_t* buffer = allocate_units(capacity);
        release_units(buffer_, capacity_);
        buffer_ = buffer;
        capacity_ = capacity;
    }
    if (length > 0) std::wmemmove(buffer_, text, length);
    length_ = length;
    // Writing the terminator at length_ stays in range because capacity_ always exceeds length_.
    buffer_[length_] = L'\0';
}

void wide_string::insert_units(const wchar_t* text, std::uint32_t length, std::uint32_t position) {
    drop_narrow();
    if (text == nullptr || length == 0) return;
    // A position past the end appends.
    if (position > length_) position = length_;
    // Written as a subtraction so the sum cannot wrap; length_ never exceeds max_length, so the
    // right side cannot go below zero.
    if (length > max_length - length_) throw sys_error{out_of_memory};
    // A text taken from this object's own buffer would move under the copy (or be freed by
    // the growth): take it from a copy of its own.
    if (text >= buffer_ && text < buffer_ + capacity_) {
        wide_string copy;
        copy.assign_units(text, length);
        // The copy has its own buffer, so the recursive call takes the normal path.
        insert_units(copy.buffer_, length, position);
        return;
    }
    reserve_for(length_ + length);
    // The tail from position, terminator included, moves right by length before the text fills the
    // gap: inserting "XY" at 1 in "abc" shifts "bc" and the terminator to index 3, giving "aXYbc".
    std::wmemmove(buffer_ + position + length, buffer_ + position, std::size_t{length_ - position} + 1);
    std::wmemcpy(buffer_ + position, text, length);
    length_ += length;
}

void wipe_text(char* text) {
    // Only the characters are wiped; the terminator is left as it was.
    if (text != nullptr) secure_wipe(text, std::strlen(text));
}

void wipe_text(wchar_t* text) {
    // The byte count is the units times sizeof(wchar_t), which leaves the terminator in place.
    if (text != nullptr) secure_wipe(text, std::wcslen(text) * sizeof(wchar_t));
}

}  // namespace zentrel
