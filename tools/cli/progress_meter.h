// A progress bar on standard error for the long commands (pack, test, extract): bytes done
// of the total, the rate, the time left, redrawn at most ten times a second on one line,
// and a summary line at the end. Shown only when standard error is a terminal and --quiet
// is not given, so that scripts and pipes see nothing of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "core/parcel/parcel_reader.h"

namespace zentrel::cli {

// "1,234,567"
std::string grouped_count(std::uint64_t count);
// "512 bytes", "1.5 KB", "146.2 MB", "3.1 GB" (units of 1,000,000 bytes for MB).
std::string byte_amount(std::uint64_t bytes);
// "0:07", "12:34", "1:02:03"
std::string clock_duration(double seconds);

class progress_meter {
public:
    using clock = std::chrono::steady_clock;

    // Draws on `out` only when `shown`.
    progress_meter(std::FILE* out, bool shown);
    ~progress_meter();
    progress_meter(const progress_meter&) = delete;
    progress_meter& operator=(const progress_meter&) = delete;

    // True when the bar belongs on standard error: it is a terminal and not quiet.
    static bool wanted_on_stderr(bool quiet);

    bool shown() const { return shown_; }

    // A new phase: its label ("packing", "digest", ...) and the bytes it will count.
    void start(const std::string& label, std::uint64_t total);
    // count more bytes done; may be called from several threads.
    void advance(std::uint64_t count);
    // Erases the bar and writes the summary line (when shown).
    void finish(const std::string& summary);
    // A message while a phase runs: the bar is erased, the line written on the meter's stream
    // (shown or not), and the bar comes back with the next progress.
    void say(const std::string& line);
    // Erases the bar before other output on the terminal (a question, standard output).
    void clear();
    // Seconds since the first phase started.
    double elapsed_seconds() const;

private:
    void draw(clock::time_point now);
    void erase();

    std::FILE* out_;
    bool shown_;
    std::mutex mutex_;
    std::string label_;
    std::uint64_t total_ = 0;
    std::uint64_t done_ = 0;
    bool drawn_ = false;
    clock::time_point first_start_{};
    clock::time_point phase_start_{};
    clock::time_point last_draw_{};
};

// The parcel reader's progress on a meter (nothing is ever cancelled from here).
class metered_reading : public read_observer {
public:
    explicit metered_reading(progress_meter& meter) : meter_(meter) {}
    void advanced(std::uint32_t count) override { meter_.advance(count); }
    bool cancel_requested() override { return false; }

private:
    progress_meter& meter_;
};

}  // namespace zentrel::cli
