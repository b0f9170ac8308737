// The arithmetic behind the progress dialog, without any window: the bar's whole-percent
// steps, the file text, and where the dialog goes on the screen.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zentrel {

// Counts processed bytes against a total and tells how many whole percent the bar has to
// move. The bar only ever moves forward and never past 100 %.
class progress_steps {
public:
    // A total of 0 or below makes the counter inert: advance then always answers 0.
    void start(std::int64_t total);
    // Adds count bytes; returns the number of whole percent the bar moves now (0 to 100).
    std::uint32_t advance(std::uint32_t count);

    bool active() const { return active_; }
    std::uint32_t percent() const { return last_percent_; }

private:
    bool active_ = false;
    std::int64_t total_ = 0;
    std::int64_t position_ = 0;       // never beyond total_
    std::uint32_t last_percent_ = 0;  // what the bar shows
};

// Writes format into out (size bytes, size > 0) with its first "%s" replaced by name and
// "%%" by "%"; the result is cut to size - 1 characters and always terminated. Any other
// '%' is copied as it is.
void format_file_text(const char* format, const char* name, char* out, std::size_t size);

struct window_position {
    int left = 0;
    int top = 0;
};

// The dialog's place at the bottom centre of the desktop: centred horizontally, its bottom
// edge 32 pixels above the desktop's bottom.
window_position bottom_centre(int desktop_width, int desktop_bottom, int window_width, int window_height);

}  // namespace zentrel
