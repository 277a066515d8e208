
/*
 * Converts Unix seconds with localtime_r, adding 1900 because tm_year counts from there: 124
 * becomes 2024.
 */
#include <time.h>

#include "platform/localtime.h"

namespace platform {

std::optional<int> local_year(std::int64_t unix_seconds) {
  const time_t t = static_cast<time_t>(unix_seconds);
  struct tm parts;
  if (::localtime_r(&t, &parts) == nullptr) return std::nullopt;
  return parts.tm_year + 1900;
}

}  // namespace platform
