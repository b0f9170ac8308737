// Windows file times (100-nanosecond intervals since 1 January 1601, UTC) on the host.
#pragma once

#include <cstdint>
#include <string>

namespace zentrel::cli {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t unix_epoch_as_file_time = 116444736000000000ull;

// A POSIX time (seconds and nanoseconds since 1970, UTC) as a file time; times before 1601
// become 0.
std::uint64_t file_time_from_unix(std::int64_t seconds, std::int64_t nanoseconds);

// "YYYY-MM-DDThh:mm:ssZ", with ".fffffff" before the Z when the time has a fraction.
std::string file_time_to_iso(std::uint64_t file_time);

}  // namespace zentrel::cli
