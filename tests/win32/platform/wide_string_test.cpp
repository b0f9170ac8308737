// wide_string: the capacity rule, every changing operation as a table, comparisons with the
// per-object case setting, ANSI conversions, message-table loads and the wiping of every
// buffer before it is freed (seen through this program's own array allocation functions).
#include "win32/platform/wide_string.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/base/errors.h"

// ---- Freed-buffer inspection ----
// wide_string takes its buffers with new[] and gives them back with delete[]. This program
// replaces those allocation functions: while watching, every block handed out is noted, and
// its bytes are examined in delete[] before the memory goes back to the heap.
namespace {

// One block allocated while watching: its address and requested size, which release scans byte by
// byte.
struct watched_block {
    void* memory;
    std::size_t size;
};

// A fixed table, so recording a block needs no allocation. When all 64 slots are in use, further
// blocks go unrecorded and are freed without being examined.
constexpr int max_watched = 64;
watched_block watched[max_watched];
bool watching = false;
int blocks_freed = 0;        // watched blocks that came back
int blocks_freed_dirty = 0;  // ... with a byte that was not zero

// Asks malloc for at least one byte, so a zero-size new[] still gets a distinct non-null pointer.
// While watching, the first empty slot records the block.
void* allocate(std::size_t size) {
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory != nullptr && watching) {
        for (watched_block& block : watched) {
            if (block.memory == nullptr) {
                block = {memory, size};
                break;
            }
        }
    }
    return memory;
}

// Only blocks found in the table are examined; memory allocated before watching began goes
// straight to free. A block counts as dirty if any of its requested bytes is nonzero, and its slot
// is emptied for reuse.
void release(void* memory) {
    if (memory == nullptr) return;
    for (watched_block& block : watched) {
        if (block.memory != memory) continue;
        const auto* bytes = static_cast<const unsigned char*>(memory);
        bool clean = true;
        for (std::size_t i = 0; i < block.size; ++i) clean = clean && bytes[i] == 0;
        ++blocks_freed;
        if (!clean) ++blocks_freed_dirty;
        block = {nullptr, 0};
        break;
    }
    std::free(memory);
}

// Clears the table and counters before recording starts, so only blocks allocated from here on are
// checked.
void start_watching() {
    for (watched_block& block : watched) block = {nullptr, 0};
    blocks_freed = 0;
    blocks_freed_dirty = 0;
    watching = true;
}

}  // namespace

// These replace the global array forms for every new[] in this test program, not just
// wide_string's. The throwing form raises bad_alloc when malloc fails.
void* operator new[](std::size_t size) {
    void* memory = allocate(size);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete[](void* memory) noexcept { release(memory); }
// The sized and nothrow delete[] forms go through the same check, so a block is inspected
// whichever form the compiler calls.
void operator delete[](void* memory, std::size_t) noexcept { release(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { release(memory); }

namespace zentrel {
namespace {

// Signed 32-bit, like sys_error::code, so the unsigned bit pattern compares equal.
constexpr std::int32_t e_invalidarg = static_cast<std::int32_t>(0x80070057u);

// Copies up to the first terminator, so comparisons see exactly what c_str exposes.
std::wstring text_of(const wide_string& s) { return std::wstring(s.c_str()); }

// The capacity rule: the smallest multiple of 16 above the length.
std::uint32_t rule(std::uint32_t length) { return (length + 16) & ~15u; }

// Length 16 gives (16 + 16) & ~15 = 32, because 16 units plus the terminator do not fit in 16.
// Length 269 gives 285 & ~15 = 272. The narrow constructor must land on the same capacity.
TEST(WideString, CapacityRule) {
    const std::uint32_t lengths[] = {0, 1, 15, 16, 17, 31, 32, 47, 269};
    const std::uint32_t capacities[] = {16, 16, 16, 32, 32, 32, 48, 48, 272};
    for (std::size_t i = 0; i < std::size(lengths); ++i) {
        const std::wstring text(lengths[i], L'x');
        const wide_string from_wide(text.c_str());
        const std::string ansi(lengths[i], 'y');
        const wide_string from_ansi(ansi.c_str());
        EXPECT_EQ(from_wide.capacity(), capacities[i]) << "length " << lengths[i];
        EXPECT_EQ(from_wide.length(), lengths[i]);
        EXPECT_EQ(from_ansi.capacity(), capacities[i]) << "length " << lengths[i];
        EXPECT_EQ(from_ansi.length(), lengths[i]);
    }
    const wide_string empty;
    EXPECT_EQ(empty.capacity(), 16u);
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_STREQ(empty.c_str(), L"");
}

// Shorter assignments and erasures keep the larger buffer rather than shrinking it.
TEST(WideString, CapacityOnlyGrows) {
    wide_string s;
    s.append(L"0123456789abcdef");  // 16 units: no room for the terminator in 16
    EXPECT_EQ(s.capacity(), 32u);
    s.assign(L"");
    EXPECT_EQ(s.capacity(), 32u);
    EXPECT_EQ(s.length(), 0u);
    s.assign(std::wstring(40, L'z').c_str());
    EXPECT_EQ(s.capacity(), 48u);
    s.assign("ab");
    EXPECT_EQ(s.capacity(), 48u);
    EXPECT_EQ(text_of(s), L"ab");
    s.erase(0, wide_string::npos);
    EXPECT_EQ(s.capacity(), 48u);

    // A copy keeps the capacity as well as the text.
    s.assign(L"kept");
    const wide_string copy(s);
    EXPECT_EQ(copy.capacity(), 48u);
    EXPECT_EQ(text_of(copy), L"kept");
}

// Each one-unit append lands on rule(length): capacity steps from 16 to 32, 48 and 64 at lengths
// 16, 32 and 48.
TEST(WideString, AppendGrowsOneStepAtATime) {
    wide_string s;
    for (std::uint32_t length = 1; length <= 50; ++length) {
        s.append(L"x");
        ASSERT_EQ(s.length(), length);
        ASSERT_EQ(s.capacity(), rule(length)) << "after " << length << " appends";
    }
    EXPECT_EQ(text_of(s), std::wstring(50, L'x'));

    // One large piece goes straight to its own capacity, not by doubling.
    wide_string t(L"abc");
    t.append(std::wstring(100, L'-').c_str());
    // rule(103) = 119 & ~15 = 112.
    EXPECT_EQ(t.capacity(), rule(103));
    EXPECT_EQ(text_of(t), L"abc" + std::wstring(100, L'-'));
}

// Indices at or beyond the length, npos included, return the pointer to the terminator instead of
// failing.
TEST(WideString, AtClampsToTheTerminator) {
    wide_string s(L"abc");
    EXPECT_EQ(s.at(0), s.c_str());
    EXPECT_EQ(*s.at(2), L'c');
    EXPECT_EQ(s.at(3), s.c_str() + 3);
    EXPECT_EQ(s.at(1000), s.c_str() + 3);
    EXPECT_EQ(s.at(wide_string::npos), s.c_str() + 3);
    EXPECT_EQ(*s.at(1000), L'\0');
}

struct erase_case {
    std::uint32_t index;
    std::uint32_t count;
    const wchar_t* result;
};

// An oversized count is clipped at the text's end, even near the 32-bit limit, and an index at or
// past the length changes nothing. Erasing never shrinks the buffer, so capacity stays 16.
TEST(WideString, Erase) {
    const erase_case cases[] = {
        {0, 0, L"abcdef"},        {2, 0, L"abcdef"},   {2, 2, L"abef"},   {0, 1, L"bcdef"},
        {5, 1, L"abcde"},         {3, 3, L"abc"},      {4, 100, L"abcd"}, {2, wide_string::npos, L"ab"},
        {0, wide_string::npos, L""}, {6, 1, L"abcdef"}, {10, 1, L"abcdef"},
        {1, 0xFFFFFFFEu, L"a"},  // index + count wraps around 32 bits
    };
    for (const erase_case& c : cases) {
        wide_string s(L"abcdef");
        s.erase(c.index, c.count);
        EXPECT_EQ(text_of(s), c.result) << "erase(" << c.index << ", " << c.count << ")";
        EXPECT_EQ(s.length(), std::wcslen(c.result));
        EXPECT_EQ(s.capacity(), 16u);
    }
}

struct substring_case {
    std::uint32_t position;
    std::uint32_t count;
    const wchar_t* result;
};

// A position at or past the end gives an empty result rather than an error, and the source text is
// left unchanged.
TEST(WideString, Substring) {
    const substring_case cases[] = {
        {1, 3, L"bcd"}, {2, 100, L"cdef"}, {0, wide_string::npos, L"abcdef"}, {0, 0, L""},
        {5, 1, L"f"},   {6, 1, L""},       {10, 2, L""},                     {3, 0xFFFFFFFEu, L"def"},
    };
    const wide_string s(L"abcdef");
    for (const substring_case& c : cases) {
        const wide_string part = s.substring(c.position, c.count);
        EXPECT_EQ(text_of(part), c.result) << "substring(" << c.position << ", " << c.count << ")";
        EXPECT_EQ(part.length(), std::wcslen(c.result));
    }
    EXPECT_EQ(text_of(s), L"abcdef");
}

struct insert_case {
    const wchar_t* text;
    const wchar_t* inserted;
    std::uint32_t position;
    const wchar_t* result;
    std::uint32_t capacity;
};

// A position past the end appends, and a null or empty insertion leaves text and capacity alone.
// For capacity, 15 + 1 = 16 units needs rule(16) = 32, and 15 + 17 = 32 units needs rule(32) = 48.
TEST(WideString, Insert) {
    const insert_case cases[] = {
        {L"abc", L"XY", 0, L"XYabc", 16},
        {L"abc", L"XY", 1, L"aXYbc", 16},
        {L"abc", L"XY", 3, L"abcXY", 16},
        {L"abc", L"XY", 99, L"abcXY", 16},
        {L"abc", L"", 1, L"abc", 16},
        {L"abc", nullptr, 1, L"abc", 16},
        {L"", L"new", 5, L"new", 16},
        {L"0123456789abcde", L"-", 7, L"0123456-789abcde", 32},
        {L"0123456789abcde", L"0123456789abcdefg", 0, L"0123456789abcdefg0123456789abcde", 48},
    };
    for (const insert_case& c : cases) {
        wide_string s(c.text);
        s.insert(c.inserted, c.position);
        EXPECT_EQ(text_of(s), c.result) << "insert into \"" << c.text << "\" at " << c.position;
        EXPECT_EQ(s.length(), std::wcslen(c.result));
        EXPECT_EQ(s.capacity(), c.capacity) << "insert into \"" << c.text << "\" at " << c.position;
    }

    // The char overload converts before inserting, and null or empty narrow texts are ignored.
    wide_string ansi(L"path");
    ansi.insert("C:\\", 0);
    ansi.insert(static_cast<const char*>(nullptr), 0);
    ansi.insert("", 2);
    EXPECT_EQ(text_of(ansi), L"C:\\path");
}

// concatenate builds a new string and leaves base unchanged, even when base is passed to itself.
TEST(WideString, AppendAndConcatenateEveryKindOfText) {
    wide_string s(L"a");
    s.append(L"b");
    s.append("c");
    s.append(wide_string(L"d"));
    s.append(static_cast<const wchar_t*>(nullptr));
    s.append(static_cast<const char*>(nullptr));
    EXPECT_EQ(text_of(s), L"abcd");

    const wide_string base(L"dir\\");
    EXPECT_EQ(text_of(base.concatenate(L"file")), L"dir\\file");
    EXPECT_EQ(text_of(base.concatenate("file.txt")), L"dir\\file.txt");
    EXPECT_EQ(text_of(base.concatenate(base)), L"dir\\dir\\");
    EXPECT_EQ(text_of(base.concatenate(std::wstring(20, L'n').c_str())), L"dir\\" + std::wstring(20, L'n'));
    EXPECT_EQ(text_of(base), L"dir\\");
}

TEST(WideString, PartsOfItselfAreCopiedBeforeTheyMove) {
    // 10 + 10 = 20 units needs rule(20) = 32, so append must reallocate while its source is the
    // old buffer.
    wide_string grows(L"0123456789");
    grows.append(grows);  // 20 units: the old buffer goes while its text is copied
    EXPECT_EQ(text_of(grows), L"01234567890123456789");
    EXPECT_EQ(grows.capacity(), 32u);

    wide_string fits(L"abc");
    fits.insert(fits.c_str(), 1);  // the tail moves under the inserted text
    EXPECT_EQ(text_of(fits), L"aabcbc");

    wide_string tail(L"abcdef");
    // The source overlaps the destination, starting 2 units into it.
    tail.assign(tail.c_str() + 2);
    EXPECT_EQ(text_of(tail), L"cdef");
    tail.assign(tail);
    EXPECT_EQ(text_of(tail), L"cdef");
}

// A null narrow or wide pointer acts as the empty text in assignment and construction, not as an
// error.
TEST(WideString, NullTextsAssignTheEmptyText) {
    wide_string s(L"full");
    s.assign(static_cast<const wchar_t*>(nullptr));
    EXPECT_EQ(text_of(s), L"");
    s.assign(L"full");
    s.assign(static_cast<const char*>(nullptr));
    EXPECT_EQ(text_of(s), L"");
    const wide_string from_null(static_cast<const char*>(nullptr));
    EXPECT_EQ(text_of(from_null), L"");
}

// equals follows only the setting of the object it is called on. set_case_sensitive returns the
// earlier setting, which is true for a new object.
TEST(WideString, EqualityFollowsTheCaseSettingOfTheCallingObject) {
    wide_string upper(L"ABC");
    wide_string lower(L"abc");
    EXPECT_FALSE(upper.equals(lower));
    EXPECT_FALSE(upper.equals(L"abc"));
    EXPECT_TRUE(upper.equals(L"ABC"));

    EXPECT_TRUE(upper.set_case_sensitive(false));  // the previous setting
    EXPECT_FALSE(upper.set_case_sensitive(false));
    EXPECT_TRUE(upper.equals(lower));
    EXPECT_TRUE(upper.equals(L"aBc"));
    EXPECT_FALSE(upper.equals(L"abcd"));
    EXPECT_FALSE(upper.equals(L"ab"));
    EXPECT_FALSE(lower.equals(upper));  // lower still compares exactly

    const wide_string copy(upper);  // the copy starts exact
    EXPECT_FALSE(copy.equals(L"abc"));
    EXPECT_TRUE(copy.equals(L"ABC"));

    // Unlike assign and append, equals refuses a null text, with the invalid-argument code.
    try {
        upper.equals(static_cast<const wchar_t*>(nullptr));
        FAIL() << "a null text was compared";
    } catch (const sys_error& error) {
        EXPECT_EQ(error.code, e_invalidarg);
    }
}

struct capitalize_case {
    const wchar_t* text;
    const wchar_t* delimiters;
    const wchar_t* result;
};

// With an empty delimiter set, a letter after a blank, tab or any punctuation shown starts a word,
// and each word's other letters are lowered. A letter after a digit does not start a word. A
// nonempty set replaces the default ones, as the unchanged "c" after the blank shows, and null
// leaves the text as it is.
TEST(WideString, CapitalizeWords) {
    const capitalize_case cases[] = {
        {L"my program.exe", L"", L"My Program.Exe"},
        {L"HELLO wORLD", L"", L"Hello World"},
        {L"o'neil (the) \"best\",ok!go?now\tthen", L"", L"O'Neil (The) \"Best\",Ok!Go?Now\tThen"},
        {L"  two  blanks ", L"", L"  Two  Blanks "},
        {L"a-b c", L"-", L"A-B c"},
        {L"x1y 2z", L"", L"X1y 2z"},
        {L"mY tEXT", nullptr, L"mY tEXT"},
        {L"", L"", L""},
    };
    for (const capitalize_case& c : cases) {
        wide_string s(c.text);
        s.capitalize_words(c.delimiters);
        EXPECT_EQ(text_of(s), c.result) << "capitalize \"" << c.text << "\"";
    }
}

TEST(WideString, ToLower) {
    wide_string s(L"MiXeD Case 123 XYZ");
    s.to_lower();
    EXPECT_EQ(text_of(s), L"mixed case 123 xyz");
}

// narrow returns a buffer owned by the string and rebuilt after a change, so first is not used
// once append has run.
TEST(WideString, NarrowCopyRoundTripsAndFollowsChanges) {
    wide_string s(L"C:\\Temp\\file name.txt");
    const char* first = s.narrow();
    EXPECT_STREQ(first, "C:\\Temp\\file name.txt");
    s.append(L"2");
    EXPECT_STREQ(s.narrow(), "C:\\Temp\\file name.txt2");
    const wide_string back(s.narrow());
    EXPECT_TRUE(back.equals(s));

    const wide_string empty;
    EXPECT_STREQ(wide_string(empty).narrow(), "");

    // A letter of the ANSI code page survives both conversions.
    if (GetACP() == 1252) {
        // The byte form and the wide form compared here correspond only on this code page.
        wide_string accented("caf\xE9");
        EXPECT_EQ(text_of(accented), L"caf\u00E9");
        EXPECT_STREQ(accented.narrow(), "caf\xE9");
    }
}

// Loads message-table entries from the test executable's own module, so the texts checked are the
// ones built into it.
TEST(WideString, LoadsMessageTableTexts) {
    const HINSTANCE module = GetModuleHandleA(nullptr);
    wide_string s;
    s.load(100, module);  // 300 characters: only the first 269 fit the load buffer
    const std::wstring pattern = [] {
        std::wstring text;
        for (int i = 0; i < 30; ++i) text += L"0123456789";
        return text;
    }();
    // Truncated to 269 units, which gives capacity rule(269) = 285 & ~15 = 272.
    EXPECT_EQ(s.length(), 269u);
    EXPECT_EQ(text_of(s), pattern.substr(0, 269));
    EXPECT_EQ(s.capacity(), 272u);

    s.load(101, module);
    EXPECT_EQ(text_of(s), L"Gr\u00FC\u00DFe, Welt");

    // A missing id throws and leaves the string empty rather than keeping the previous text.
    try {
        s.load(999, module);
        FAIL() << "a missing id loaded";
    } catch (const sys_error&) {
        EXPECT_EQ(text_of(s), L"");
    }
}

// Only the characters before the first terminator are zeroed, so the X after it survives. Null
// pointers are accepted and ignored.
TEST(WideString, WipeTextZeroesOnlyTheText) {
    char ansi[] = "secret\0X";
    wipe_text(ansi);
    EXPECT_EQ(std::memcmp(ansi, "\0\0\0\0\0\0\0X", 8), 0);
    wchar_t wide[] = L"secret\0X";
    wipe_text(wide);
    EXPECT_EQ(std::wmemcmp(wide, L"\0\0\0\0\0\0\0X", 8), 0);
    wipe_text(static_cast<char*>(nullptr));
    wipe_text(static_cast<wchar_t*>(nullptr));
}

// Runs operations that reallocate, copy, convert, insert and load, then requires every watched
// block to come back zeroed. The minimum of 10 frees keeps a zero dirty count from passing when
// nothing was observed.
TEST(WideString, EveryBufferIsZeroedBeforeItIsFreed) {
    start_watching();
    {
        wide_string s(L"password 1234");
        s.narrow();
        s.append(L" and more than sixteen units");  // frees the narrow copy and the first buffer
        s.narrow();
        s.narrow();                                   // frees the earlier narrow copy
        wide_string copy(s);
        copy.assign(std::wstring(70, L'k').c_str());  // growth by assignment
        const wide_string part = s.substring(3, 5);
        s.to_lower();                                 // frees the last narrow copy
        wide_string converted("ansi secret");
        converted.insert("inserted ansi text", 4);
        converted.load(100, GetModuleHandleA(nullptr));
    }
    // Recording stops before the checks, so gtest's own allocations are not noted.
    watching = false;
    EXPECT_GE(blocks_freed, 10);
    EXPECT_EQ(blocks_freed_dirty, 0);
}

}  // namespace
}  // namespace zentrel
