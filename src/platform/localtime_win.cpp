
/*
 * Converts Unix seconds with Microsoft's localtime_s, which takes the result first and returns
 * zero on success.
 */
#include <ctime>

#include "platform/localtime.h"

namespace platform {

std::optional<int> local_year(std::int64_t unix_seconds) {
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm parts{};
  if (localtime_s(&parts, &t) != 0) return std::nullopt;
  return parts.tm_year + 1900;
}

}  // namespace platform
