// The header comment's inflate buffer: it grows with the text that is inflated, so a count M
// far beyond the data never sizes a large allocation, and text that crosses its growth points
// arrives whole. This program replaces the global allocation functions to see the largest
// request made while a comment is inflated.
#include "core/parcel/parcel_layout.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "core/base/byte_order.h"
#include "core/base/errors.h"

namespace {

bool watching = false;
std::size_t largest_request = 0;

void note_request(std::size_t size) {
    if (watching && size > largest_request) largest_request = size;
}

}  // namespace

void* operator new(std::size_t size) {
    note_request(size);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    note_request(size);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
// These operators replace the global ones, so memory from new does come from malloc; GCC
// cannot see that once it inlines them and warns of a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace zentrel {
namespace {

using bytes = std::vector<std::uint8_t>;

bytes deflate_bytes(const bytes& plain) {
    uLongf length = compressBound(static_cast<uLong>(plain.size()));
    bytes out(length);
    EXPECT_EQ(compress2(out.data(), &length, plain.data(), static_cast<uLong>(plain.size()), 9), Z_OK);
    out.resize(length);
    return out;
}

// count bytes of text that deflate cannot shrink much within a period of 30001 bytes but
// that repeats after it, so the stream copies from nearly 32 KiB back across the buffer's
// growth points.
bytes repeating_text(std::size_t count) {
    bytes text(count);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 30001 == 0) state = 12345;
        state = state * 1103515245u + 12345u;
        text[i] = static_cast<std::uint8_t>(state >> 16);
    }
    return text;
}

// The comment's result as the one-shot reading gives it: M units, zero beyond the text.
std::u16string expected_units(const bytes& text, std::uint32_t units) {
    std::u16string expected(units, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        expected[i / 2] = static_cast<char16_t>(expected[i / 2] | (text[i] << (8 * (i % 2))));
    }
    return expected;
}

// Inflates the block and answers its refusal (MSG_NONE when it was accepted) and the largest
// single allocation made meanwhile.
message_id inflate_watched(const header_comment_block& block, std::u16string& result, std::size_t& largest) {
    largest_request = 0;
    watching = true;
    message_id outcome = MSG_NONE;
    try {
        result = inflate_header_comment(block);
    } catch (const fatal_failure& failure) {
        outcome = failure.message;
    }
    watching = false;
    largest = largest_request;
    return outcome;
}

TEST(header_comment_buffer, a_large_count_sizes_nothing_large_before_text_is_inflated) {
    const bytes long_text = repeating_text(200000);
    const bytes whole = deflate_bytes(long_text);
    bytes cut_early(whole.begin(), whole.begin() + 40);
    bytes corrupt = whole;
    corrupt[2] ^= 0x06;  // block type 3 (reserved)
    struct refused_case {
        const char* what;
        bytes compressed;
        std::size_t largest_allowed;
    };
    const refused_case cases[] = {
        {"no data at all", {}, 65536},
        {"a zlib header only", bytes(whole.begin(), whole.begin() + 2), 65536},
        {"corrupt at its first block", corrupt, 65536},
        {"cut after a few dozen bytes", cut_early, 65536},
        // About 100 KB inflated before the cut: the buffer has doubled up to 128 KiB.
        {"cut in the middle", bytes(whole.begin(), whole.begin() + whole.size() / 2), 262144},
    };
    for (const auto& c : cases) {
        std::u16string result;
        std::size_t largest = 0;
        EXPECT_EQ(inflate_watched({max_comment_units, c.compressed}, result, largest), MSG_INVALID_DESCRIPTION)
            << c.what;
        EXPECT_LE(largest, c.largest_allowed) << c.what;
    }
}

TEST(header_comment_buffer, a_genuine_comment_gets_its_m_units_once_the_stream_has_ended) {
    const bytes text = {'h', 0, 'i', 0};
    std::u16string result;
    std::size_t largest = 0;
    ASSERT_EQ(inflate_watched({max_comment_units, deflate_bytes(text)}, result, largest), MSG_NONE);
    EXPECT_EQ(result, expected_units(text, max_comment_units));
    EXPECT_GE(largest, 2 * std::size_t{max_comment_units});
}

TEST(header_comment_buffer, text_across_the_growth_points_arrives_whole) {
    struct growth_case {
        const char* what;
        std::size_t text_bytes;
        std::uint32_t units;
        message_id expected;
    };
    const growth_case cases[] = {
        {"one byte short of the first buffer, which is the whole", 16383, 8192, MSG_NONE},
        {"the first buffer exactly full", 16384, 8192, MSG_NONE},
        {"one byte beyond 2M at the first buffer", 16385, 8192, MSG_INVALID_DESCRIPTION},
        {"one byte into the second buffer", 16385, 8193, MSG_NONE},
        {"a limit between powers of two, filled exactly", 200002, 100001, MSG_NONE},
        {"a limit between powers of two, one byte beyond", 200003, 100001, MSG_INVALID_DESCRIPTION},
        {"several growths, odd length, M far beyond", 300001, 1000000, MSG_NONE},
    };
    for (const auto& c : cases) {
        const bytes text = repeating_text(c.text_bytes);
        std::u16string result;
        std::size_t largest = 0;
        EXPECT_EQ(inflate_watched({c.units, deflate_bytes(text)}, result, largest), c.expected) << c.what;
        if (c.expected == MSG_NONE) {
            EXPECT_TRUE(result == expected_units(text, c.units)) << c.what;
        }
    }
}

}  // namespace
}  // namespace zentrel
