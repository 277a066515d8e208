// The parts of the platform layer that read the same on every system.
#include "platform/platform.h"

namespace platform {

std::string join_path(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  if (out.back() != '/' && out.back() != '\\') out.push_back(native_separator());
  out.append(name);
  return out;
}

}  // namespace platform
