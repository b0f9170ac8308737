/*
 * Rounds a written byte count to the kilobytes shown in the end-of-run summary.
 */
#include "core/view/summary_figures.h"

namespace zentrel {

std::uint32_t summary_kilobytes(std::uint32_t bytes) {
    if (bytes < 1024) return bytes > 0 ? 1 : 0;
    const std::uint32_t whole = bytes / 1024;
    return bytes % 1024 > 512 ? whole + 1 : whole;
}

}  // namespace zentrel
