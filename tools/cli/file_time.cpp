/*
 * Converts POSIX times to Windows file times (100-ns ticks since 1601, UTC) and renders a file
 * time as ISO 8601 text. file_time_to_iso undoes the epoch shift, splits the seconds into whole
 * days and a second of the day, and civil_from_days turns the day count into a calendar date.
 */
#include "file_time.h"

#include <cstdio>

namespace zentrel::cli {
namespace {

constexpr std::uint64_t ticks_per_second = 10000000;
constexpr std::int64_t seconds_from_1601_to_1970 = 11644473600;

struct civil_date {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The proleptic Gregorian date of a day count since 1970-01-01 (H. Hinnant's days-to-civil).
civil_date civil_from_days(std::int64_t days) {
    // The count is moved so that years start in March (month index 0 becomes month 3 below), and
    // eras of 146097 days (400 years) are counted; a negative count rounds down to the earlier
    // era.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t day_of_era = days - era * 146097;
    const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t month_index = (5 * day_of_year + 2) / 153;
    const unsigned day = static_cast<unsigned>(day_of_year - (153 * month_index + 2) / 5 + 1);
    const unsigned month = static_cast<unsigned>(month_index < 10 ? month_index + 3 : month_index - 9);
    // January and February fall into the next calendar year of the March-based count, hence the
    // +1.
    return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

}  // namespace

std::uint64_t file_time_from_unix(std::int64_t seconds, std::int64_t nanoseconds) {
    // A time before 1601 becomes 0 instead of a negative value cast to unsigned.
    if (seconds < -seconds_from_1601_to_1970) return 0;
    // Example: (0, 150) gives 11644473600 * 10^7 + 1, which is unix_epoch_as_file_time + 1; the
    // nanoseconds are cut to whole ticks.
    return static_cast<std::uint64_t>(seconds + seconds_from_1601_to_1970) * ticks_per_second +
           static_cast<std::uint64_t>(nanoseconds / 100);
}

std::string file_time_to_iso(std::uint64_t file_time) {
    const std::int64_t seconds = static_cast<std::int64_t>(file_time / ticks_per_second) - seconds_from_1601_to_1970;
    const unsigned fraction = static_cast<unsigned>(file_time % ticks_per_second);
    std::int64_t days = seconds / 86400;
    std::int64_t second_of_day = seconds % 86400;
    // Division truncates toward zero, so times before 1970 need this step: seconds -1 gives day 0
    // at second -1, corrected to day -1 at 86399, that is 1969-12-31T23:59:59Z.
    if (second_of_day < 0) {
        second_of_day += 86400;
        --days;
    }
    const civil_date date = civil_from_days(days);
    char text[48];
    int length = std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02u", static_cast<long long>(date.year),
                               date.month, date.day, static_cast<unsigned>(second_of_day / 3600),
                               static_cast<unsigned>(second_of_day / 60 % 60), static_cast<unsigned>(second_of_day % 60));
    // Always seven digits of ticks: a fraction of 5000000 prints ".5000000".
    if (fraction != 0) length += std::snprintf(text + length, sizeof text - length, ".%07u", fraction);
    std::snprintf(text + length, sizeof text - length, "Z");
    return text;
}

}  // namespace zentrel::cli
