// The string table compiled into the extractor against the portable message table: both come
// from core/base/messages.txt, and every text must survive the resource compiler unchanged
// (line feeds and quotes included).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "win32/dialogs/message_box.h"
#include "core/base/message_table.h"

namespace zentrel {
namespace {

// Pairs a message id with its UTF-8 text, as the generated include lists them.
struct message_entry {
    message_id id;
    const char* text;
};

// Every message, as the build generated the portable table.
const message_entry all_messages[] = {
#include "core/base/message_texts.inc"
};

// With length -1, the first call returns the unit count including the terminator: "abc" gives 4,
// and the resize then keeps 3. Invalid UTF-8 returns a marker that will not match a resource
// string.
std::wstring from_utf8(const char* text) {
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    if (units <= 0) return L"<invalid UTF-8>";
    std::wstring result(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, &result[0], units);
    result.resize(static_cast<std::size_t>(units) - 1);
    return result;
}

// LoadStringW returns 0 for an id absent from the string table, which gives an empty string; texts
// longer than the 1024-unit buffer come back cut.
std::wstring load_resource_text(message_id id) {
    wchar_t buffer[1024];
    const int length = LoadStringW(GetModuleHandleA(nullptr), id, buffer, 1024);
    return std::wstring(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

TEST(message_table_resource, every_string_equals_the_portable_text) {
    // More than 50 entries shows that the include actually produced the table.
    ASSERT_GT(sizeof all_messages / sizeof all_messages[0], 50u);
    for (const message_entry& entry : all_messages) {
        SCOPED_TRACE(entry.id);
        EXPECT_EQ(load_resource_text(entry.id), from_utf8(message_text(entry.id)));
        // Equality alone would pass if both sides were empty, so an empty resource string is
        // rejected separately.
        EXPECT_FALSE(load_resource_text(entry.id).empty());
    }
}

TEST(message_table_resource, escapes_become_line_feeds_and_quotes) {
    EXPECT_EQ(load_resource_text(MSG_INFLATE_ERROR), L"inflate error.\n(Probable reason is wrong password).");
    EXPECT_EQ(load_resource_text(MSG_DECRYPTING_FILE), L"Decrypting file \"%s\"");
    EXPECT_EQ(load_resource_text(MSG_FILE_EXISTS), L"File \"%s\" already exists.");
}

// load_message returns the number of characters written, without the terminator, and cuts the text
// to size - 1: a 10-byte buffer holds 9 characters. An unknown id returns 0 and leaves an empty
// string in the buffer.
TEST(message_table_resource, load_message_gives_ansi_text_cut_to_the_buffer) {
    char buffer[200];
    EXPECT_EQ(load_message(MSG_SYSTEM_ERROR, buffer, sizeof buffer), 26);
    EXPECT_STREQ(buffer, "I/O or other system error.");

    char small[10];
    EXPECT_EQ(load_message(MSG_SYSTEM_ERROR, small, sizeof small), 9);
    EXPECT_STREQ(small, "I/O or ot");

    char unused[8] = "garbage";
    EXPECT_EQ(load_message(static_cast<message_id>(12345), unused, sizeof unused), 0);
    EXPECT_STREQ(unused, "");
}

}  // namespace
}  // namespace zentrel
