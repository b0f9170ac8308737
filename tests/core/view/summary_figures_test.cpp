// The summary's data size in kilobytes: rounding at the half, and the first kilobyte.
#include "core/view/summary_figures.h"

#include <gtest/gtest.h>

namespace zentrel {
namespace {

struct kilobyte_case {
    std::uint32_t bytes;
    std::uint32_t kilobytes;
};

TEST(SummaryFigures, KilobytesRoundAboveHalfAndNeverHideData) {
    const kilobyte_case cases[] = {
        {0, 0},            // nothing written
        {1, 1},            // any data shows at least 1
        {512, 1},
        {1023, 1},
        {1024, 1},
        {1536, 1},         // a remainder of exactly 512 rounds down
        {1537, 2},
        {2047, 2},
        {2048, 2},
        {2560, 2},
        {2561, 3},
        {0xFFFFFFFFu, 4194304u},  // the largest count: 4194303 and a remainder of 1023
    };
    for (const kilobyte_case& c : cases) {
        EXPECT_EQ(summary_kilobytes(c.bytes), c.kilobytes) << c.bytes << " bytes";
    }
}

}  // namespace
}  // namespace zentrel
