// The progress dialog's arithmetic without a window: whole-percent bar steps for a phase's
// byte count, the "Decrypting file" text, and the bottom-centre placement.
#include "core/view/progress_steps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace zentrel {
namespace {

// Each count is fed to advance in order; steps holds the value each call is expected to return and
// final_percent what percent() reports afterwards.
struct steps_case {
    const char* what;
    std::int64_t total;
    std::vector<std::uint32_t> counts;
    std::vector<std::uint32_t> steps;  // what each advance answers
    std::uint32_t final_percent;
};

// The percent follows the bytes fed so far as done * 100 / total, truncated, and each step is the
// change since the last call. For total 300 and chunks of 2: 200/300 is 0, 400/300 is 1, 600/300
// is 2, so the steps are 0, 1, 1. For total 5 << 32, one 2^32 - 1 chunk gives 19.99 and so 19, the
// fifth gives 99, and the last 5 bytes reach exactly 100.
TEST(ProgressSteps, MovesTheBarInWholePercentOnly) {
    const std::uint32_t big = 0xFFFFFFFFu;
    const steps_case cases[] = {
        {"total 0 is inert", 0, {1, 16384, big}, {0, 0, 0}, 0},
        {"negative total is inert", -5, {1, 16384, big}, {0, 0, 0}, 0},
        {"one chunk covers everything", 100, {100}, {100}, 100},
        {"chunks of 16384 in a region of 65536", 65536, {16384, 16384, 16384, 16384}, {25, 25, 25, 25}, 100},
        {"small chunks inside one percent do not move it", 1000, {3, 3, 3, 1, 9}, {0, 0, 0, 1, 0}, 1},
        {"a remainder below one percent is kept, not lost", 300, {2, 2, 2}, {0, 1, 1}, 2},
        {"truncated toward zero", 3, {1, 1, 1}, {33, 33, 34}, 100},
        {"overshoot stops at the end", 10, {7, 7, 7}, {70, 30, 0}, 100},
        {"a count of 2^32 - 1 against a small total", 50, {big, big}, {100, 0}, 100},
        {"zero counts change nothing", 10, {0, 0, 1}, {0, 0, 10}, 10},
        {"a total beyond 4 GiB", std::int64_t{5} << 32, {big, big, big, big, big, 5},
         {19, 20, 20, 20, 20, 1}, 100},
        {"a total beyond 4 GiB: one step per percent", std::int64_t{100} << 32, {big, 1, 1},
         {0, 1, 0}, 1},
    };
    for (const steps_case& c : cases) {
        SCOPED_TRACE(c.what);
        progress_steps steps;
        steps.start(c.total);
        // The counter is active only for a positive total; otherwise every advance answers 0.
        EXPECT_EQ(steps.active(), c.total > 0);
        ASSERT_EQ(c.counts.size(), c.steps.size());
        std::uint32_t moved = 0;
        for (std::size_t i = 0; i < c.counts.size(); ++i) {
            const std::uint32_t step = steps.advance(c.counts[i]);
            EXPECT_EQ(step, c.steps[i]) << "advance " << i;
            moved += step;
        }
        EXPECT_EQ(steps.percent(), c.final_percent);
        // The bar is moved only by the returned steps, so their sum must equal the final percent.
        EXPECT_EQ(moved, c.final_percent) << "the bar moved by the sum of its steps";
    }
}

// Fed bytes are clamped to the total before the expected percent is worked out, so chunks past the
// end keep it at 100 and the percent never falls back.
TEST(ProgressSteps, NeverMovesMoreThanOneHundredPercentWhateverTheChunks) {
    const std::int64_t totals[] = {1, 99, 100, 101, 16383, 16384, 16385, 1000003, std::int64_t{3} << 32};
    for (std::int64_t total : totals) {
        for (std::uint32_t chunk : {1u, 7u, 16384u, 65536u, 0x40000000u}) {
            // Skips pairs that would need more than two million advances.
            if (total / chunk > 2000000) continue;  // keeps the run short
            SCOPED_TRACE(std::to_string(total) + " in chunks of " + std::to_string(chunk));
            progress_steps steps;
            steps.start(total);
            std::uint32_t moved = 0;
            std::int64_t fed = 0;
            std::uint32_t last = 0;
            // A few chunks past the end: the overshoot must not move the bar further.
            while (fed < total + 3 * static_cast<std::int64_t>(chunk)) {
                moved += steps.advance(chunk);
                fed += chunk;
                EXPECT_GE(steps.percent(), last);
                last = steps.percent();
                const std::int64_t done = fed < total ? fed : total;
                // Skips the exact comparison when done * 100 would overflow a 64-bit signed value.
                if (done <= std::numeric_limits<std::int64_t>::max() / 100) {
                    EXPECT_EQ(steps.percent(), static_cast<std::uint32_t>(done * 100 / total));
                }
            }
            EXPECT_EQ(moved, 100u);
        }
    }
}

// Each start drops the previous count: after 5 of 10 the bar is at 50, but start(200) returns it
// to 0 and 2 bytes then make 1 percent.
TEST(ProgressSteps, StartAgainResetsTheCounter) {
    progress_steps steps;
    steps.start(10);
    EXPECT_EQ(steps.advance(5), 50u);
    steps.start(200);
    EXPECT_EQ(steps.percent(), 0u);
    EXPECT_EQ(steps.advance(2), 1u);
    steps.start(0);
    EXPECT_FALSE(steps.active());
    EXPECT_EQ(steps.percent(), 0u);
    EXPECT_EQ(steps.advance(1), 0u);
}

struct text_case {
    const char* what;
    const char* format;
    const char* name;
    std::size_t size;
    std::string expected;
};

// Only the first %s takes the name (null counts as empty), %% gives one percent sign, and other
// sequences are copied as they are. The output stops at size - 1 characters plus terminator: "File
// \"" is 6 characters, so 293 of the name fill a size of 300.
TEST(ProgressFileText, PutsTheNameIntoTheFormat) {
    const std::string long_name(400, 'n');
    const text_case cases[] = {
        {"the file text", "Decrypting file \"%s\"", "setup.exe", 300, "Decrypting file \"setup.exe\""},
        {"empty name", "Decrypting file \"%s\"", "", 300, "Decrypting file \"\""},
        {"null name", "Decrypting file \"%s\"", nullptr, 300, "Decrypting file \"\""},
        {"only the first %s takes the name", "%s and %s", "a", 300, "a and %s"},
        {"%% is a percent sign", "100%% of %s", "b", 300, "100% of b"},
        {"a lone % at the end stays", "x%", "c", 300, "x%"},
        {"other conversions are not interpreted", "%d %n %s", "d", 300, "%d %n d"},
        {"a name that does not fit is cut", "File \"%s\"", long_name.c_str(), 300,
         "File \"" + std::string(293, 'n')},
        {"a format that does not fit is cut", "abcdef%s", "xyz", 5, "abcd"},
        {"room for the terminator only", "abc", "x", 1, ""},
        {"null format", nullptr, "x", 10, ""},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Eight guard bytes of '#' after the stated size show any write past it.
        std::vector<char> out(c.size + 8, '#');
        format_file_text(c.format, c.name, out.data(), c.size);
        EXPECT_EQ(std::string(out.data()), c.expected);
        EXPECT_LT(std::strlen(out.data()), c.size);
        for (std::size_t i = c.size; i < out.size(); ++i) EXPECT_EQ(out[i], '#') << "written past the buffer at " << i;
    }
}

// Left is (desktop width - width) / 2 with C++ truncation toward zero, and top is the desktop
// bottom minus the height minus 32: 1024 - 120 - 32 = 872, and (800 - 803) / 2 = -1. Nothing is
// clamped onto the desktop.
TEST(ProgressPlacement, BottomCentreThirtyTwoPixelsUp) {
    struct placement_case {
        int desktop_width, desktop_bottom, width, height, left, top;
    };
    const placement_case cases[] = {
        {1280, 1024, 438, 120, 421, 872},
        {1281, 1024, 438, 120, 421, 872},   // halves truncated
        {800, 600, 801, 100, 0, 468},       // wider than the desktop: -1 / 2 truncates to 0
        {800, 600, 803, 100, -1, 468},
        {640, 100, 200, 80, 220, -12},      // taller than the room above the margin
    };
    for (const placement_case& c : cases) {
        window_position position = bottom_centre(c.desktop_width, c.desktop_bottom, c.width, c.height);
        EXPECT_EQ(position.left, c.left) << c.desktop_width << " " << c.width;
        EXPECT_EQ(position.top, c.top) << c.desktop_bottom << " " << c.height;
    }
}

}  // namespace
}  // namespace zentrel
