// The version shared by the title, the manifest and the server client.
#pragma once

#include <string_view>

namespace base {

inline constexpr std::string_view VERSION = "1.3";

}  // namespace base
