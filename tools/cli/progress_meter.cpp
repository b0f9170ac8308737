/*
 * Formats counts, byte amounts and durations, and draws a one-line progress bar for a stream.
 * Every public member of progress_meter except elapsed_seconds takes the mutex, so advance can
 * come from worker threads while another thread calls say or finish. A run calls start once for
 * each phase, then advance as bytes complete, then finish. say and clear erase the bar before
 * other output. draw and erase assume that the lock is already held.
 */
#include "progress_meter.h"

#include <unistd.h>

#include <cinttypes>

namespace zentrel::cli {
namespace {

// The bar is redrawn no more often than this.
constexpr std::chrono::milliseconds redraw_interval(100);
constexpr int bar_width = 24;

}  // namespace

std::string grouped_count(std::uint64_t count) {
    std::string digits = std::to_string(count);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that begins a group of three counted from the right, so
        // 1234567 becomes "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0) text.push_back(',');
        text.push_back(digits[i]);
    }
    return text;
}

std::string byte_amount(std::uint64_t bytes) {
    static const struct {
        double size;
        const char* unit;
    } units[] = {{1e9, "GB"}, {1e6, "MB"}, {1e3, "KB"}};
    // Units are decimal and taken from the largest down: 1500 gives "1.5 KB", and 999 falls
    // through to "999 bytes".
    for (const auto& unit : units) {
        if (static_cast<double>(bytes) >= unit.size) {
            char text[32];
            std::snprintf(text, sizeof text, "%.1f %s", static_cast<double>(bytes) / unit.size, unit.unit);
            return text;
        }
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string clock_duration(double seconds) {
    // The negated test also catches NaN. The value is rounded to whole seconds, so 3725 gives
    // "1:02:05" and 65 gives "1:05".
    if (!(seconds >= 0)) seconds = 0;
    if (seconds > 359999) seconds = 359999;  // 99:59:59
    const auto whole = static_cast<unsigned long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%lu:%02lu:%02lu", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lu:%02lu", whole / 60, whole % 60);
    }
    return text;
}

progress_meter::progress_meter(std::FILE* out, bool shown) : out_(out), shown_(shown) {}

progress_meter::~progress_meter() {
    // A failure on the way leaves no half-drawn bar in front of its message.
    std::lock_guard<std::mutex> lock(mutex_);
    erase();
}

bool progress_meter::wanted_on_stderr(bool quiet) { return !quiet && ::isatty(STDERR_FILENO); }

void progress_meter::start(const std::string& label, std::uint64_t total) {
    std::lock_guard<std::mutex> lock(mutex_);
    const clock::time_point now = clock::now();
    // first_start_ is set only by the first phase, so elapsed_seconds covers all phases.
    if (first_start_ == clock::time_point{}) first_start_ = now;
    phase_start_ = now;
    label_ = label;
    total_ = total;
    done_ = 0;
    draw(now);
}

void progress_meter::advance(std::uint64_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The count grows even when hidden. A draw happens at most once per interval, except at
    // exactly the total so that the bar ends full.
    done_ += count;
    if (!shown_) return;
    const clock::time_point now = clock::now();
    if (now - last_draw_ >= redraw_interval || done_ == total_) draw(now);
}

void progress_meter::finish(const std::string& summary) {
    std::lock_guard<std::mutex> lock(mutex_);
    erase();
    if (!shown_) return;
    std::fprintf(out_, "%s\n", summary.c_str());
    std::fflush(out_);
}

double progress_meter::elapsed_seconds() const {
    if (first_start_ == clock::time_point{}) return 0;
    return std::chrono::duration<double>(clock::now() - first_start_).count();
}

// "packing [#########-----------]  45%  65.1 MB of 146.2 MB  20.3 MB/s  0:04 left"
void progress_meter::draw(clock::time_point now) {
    if (!shown_) return;
    last_draw_ = now;
    // done is clamped to the total so the bar never overflows. A total of zero draws a full bar.
    // For example, 90 of 200 gives a fraction of 0.45, 10 of 24 marks and "45%".
    const std::uint64_t done = done_ < total_ ? done_ : total_;
    const double fraction = total_ == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total_);
    const int filled = static_cast<int>(fraction * bar_width);
    const double seconds = std::chrono::duration<double>(now - phase_start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    std::string line = "\r" + label_ + " [" + std::string(filled, '#') + std::string(bar_width - filled, '-') + "] ";
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
    line += percent;
    line += "  " + byte_amount(done) + " of " + byte_amount(total_);
    // The rate and time left wait for half a second of the phase, when the rate is less jumpy.
    if (rate > 0 && seconds >= 0.5) {
        line += "  " + byte_amount(static_cast<std::uint64_t>(rate)) + "/s";
        line += "  " + clock_duration(static_cast<double>(total_ - done) / rate) + " left";
    }
    line += "\x1b[K";  // clears what a longer line before left
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
    drawn_ = true;
}

void progress_meter::say(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    erase();
    // This writes even when the meter is hidden, unlike finish.
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
}

void progress_meter::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    erase();
}

void progress_meter::erase() {
    // Nothing is written unless a bar is on the line, so a hidden meter never sends control codes.
    if (!drawn_) return;
    std::fputs("\r\x1b[K", out_);
    std::fflush(out_);
    drawn_ = false;
}

}  // namespace zentrel::cli
