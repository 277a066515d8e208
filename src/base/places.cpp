/*
 * Forwards to the platform layer and fills in a fixed name for an empty host name.
 */
#include "base/places.h"

#include "platform/platform.h"

namespace base {

std::string app_dir() { return platform::executable_dir(); }

std::string get_machine_name() {
  std::string name = platform::host_name();
  return name.empty() ? std::string("unknown-pc") : name;
}

}  // namespace base
