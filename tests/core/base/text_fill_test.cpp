// fill_text against the C library's snprintf as the oracle: the same patterns and texts give
// the same result and length, at every buffer size down to nothing.
#include "core/base/text_fill.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace zentrel {
namespace {

// One pattern with up to two texts; a null second means one text, and both null means none, which
// sets the count passed to fill_text.
struct fill_case {
    const char* what;
    const char* pattern;
    const char* first;
    const char* second;
};

const fill_case cases[] = {
    {"usage line", "%s [/q] [/p password] [/t directory]", "Setup.exe", nullptr},
    {"message and system text on two lines", "%s\n%s", "I/O or other system error.", "Access is denied."},
    {"empty texts", "%s\n%s", "", ""},
    {"text at the end", "Usage: %s", "a b", nullptr},
    {"percent sign", "100%% of %s", "files", nullptr},
    {"no conversion", "plain text", nullptr, nullptr},
    {"empty pattern", "", nullptr, nullptr},
    {"text with a percent sign is not read as a pattern", "%s!", "50%s", nullptr},
    {"non-ASCII bytes", "%s \xE9t\xE9", "caf\xC3\xA9", nullptr},
};

// The buffer starts filled with 0xAA, so bytes past what snprintf writes stay 0xAA; comparing
// against it checks truncation, termination and that nothing beyond is touched.
std::string oracle(std::size_t size, const fill_case& c) {
    std::string out(size, '\xAA');
    if (c.second != nullptr) {
        std::snprintf(size > 0 ? &out[0] : nullptr, size, c.pattern, c.first, c.second);
    } else if (c.first != nullptr) {
        std::snprintf(size > 0 ? &out[0] : nullptr, size, c.pattern, c.first);
    } else {
        // Patterns without a conversion ignore the extra empty text.
        std::snprintf(size > 0 ? &out[0] : nullptr, size, c.pattern, "");
    }
    return out;
}

TEST(text_fill, equals_snprintf_at_every_buffer_size) {
    for (const fill_case& c : cases) {
        const char* texts[] = {c.first, c.second};
        const std::size_t count = c.second != nullptr ? 2 : c.first != nullptr ? 1 : 0;
        // The length snprintf reports for a zero-size buffer is the untruncated result length.
        const int full = c.second != nullptr  ? std::snprintf(nullptr, 0, c.pattern, c.first, c.second)
                         : c.first != nullptr ? std::snprintf(nullptr, 0, c.pattern, c.first)
                                              : std::snprintf(nullptr, 0, c.pattern, "");
        // Sizes run from 0 to full + 2: for "100%% of %s" with "files", full is 13, so sizes 0..15
        // cover truncation, the exact fit at 14 and spare room.
        for (std::size_t size = 0; size <= static_cast<std::size_t>(full) + 2; ++size) {
            std::string ours(size, '\xAA');
            const std::size_t length = fill_text(size > 0 ? &ours[0] : nullptr, size, c.pattern, texts, count);
            // Like snprintf, fill_text returns the full length at every buffer size.
            EXPECT_EQ(length, static_cast<std::size_t>(full)) << c.what << ", size " << size;
            EXPECT_EQ(ours, oracle(size, c)) << c.what << ", size " << size;
        }
    }
}

// Two %s but one text: the second expands to nothing, giving "a--" of length 3.
TEST(text_fill, a_pattern_asking_for_more_texts_than_given_takes_empty_ones) {
    char out[16];
    const char* texts[] = {"a"};
    EXPECT_EQ(fill_text(out, sizeof out, "%s-%s-", texts, 1), 3u);
    EXPECT_STREQ(out, "a--");
}

}  // namespace
}  // namespace zentrel
