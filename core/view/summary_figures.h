// The figures of the summary shown at the end of a run, without the system.
#pragma once

#include <cstdint>

namespace zentrel {

// The written data size in whole kilobytes as the summary shows it: bytes / 1024, plus one
// when the remainder is above 512 (exactly 512 rounds down); below one kilobyte, 1 for any
// data at all and 0 for none, so that a run that wrote something never shows 0.
std::uint32_t summary_kilobytes(std::uint32_t bytes);

}  // namespace zentrel
