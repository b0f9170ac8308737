#include "core/view/progress_steps.h"

#include <limits>

namespace zentrel {

namespace {

constexpr int bottom_margin = 32;
constexpr std::int64_t largest_exact_position = std::numeric_limits<std::int64_t>::max() / 100;

// Whole percent of position in total, 0 < total, 0 <= position <= total.
std::uint32_t percent_of(std::int64_t position, std::int64_t total) {
    if (position >= total) return 100;
    if (position <= largest_exact_position) return static_cast<std::uint32_t>(position * 100 / total);
    // Beyond 92 PB the exact product would overflow; a hundredth of the total is then exact
    // enough.
    const std::int64_t percent = position / (total / 100);
    return percent < 100 ? static_cast<std::uint32_t>(percent) : 99;
}

}  // namespace

void progress_steps::start(std::int64_t total) {
    total_ = total;
    position_ = 0;
    last_percent_ = 0;
    active_ = total > 0;
}

std::uint32_t progress_steps::advance(std::uint32_t count) {
    if (!active_) return 0;
    // The position stops at the total: an overshoot leaves the bar at its end, and the sum
    // cannot overflow.
    const std::int64_t room = total_ - position_;
    position_ = count >= room ? total_ : position_ + count;
    const std::uint32_t percent = percent_of(position_, total_);
    if (percent <= last_percent_) return 0;
    const std::uint32_t step = percent - last_percent_;
    last_percent_ = percent;
    return step;
}

void format_file_text(const char* format, const char* name, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return;
    std::size_t used = 0;
    auto put = [&](char c) {
        if (used + 1 < size) out[used++] = c;
    };
    bool name_placed = false;
    for (const char* p = format != nullptr ? format : ""; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            put('%');
            ++p;
        } else if (p[0] == '%' && p[1] == 's' && !name_placed) {
            for (const char* n = name != nullptr ? name : ""; *n != '\0'; ++n) put(*n);
            name_placed = true;
            ++p;
        } else {
            put(*p);
        }
    }
    out[used] = '\0';
}

window_position bottom_centre(int desktop_width, int desktop_bottom, int window_width, int window_height) {
    window_position position;
    position.left = (desktop_width - window_width) / 2;
    position.top = desktop_bottom - bottom_margin - window_height;
    return position;
}

}  // namespace zentrel
