// Calendar year of an instant in the machine's time zone.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// The local calendar year of `unix_seconds`, or nothing when the system's conversion refuses
// the time (Windows refuses negative times and times after the year 3000).
std::optional<int> local_year(std::int64_t unix_seconds);

}  // namespace platform
