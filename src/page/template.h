// The page template carried inside the executable.
#pragma once

#include <string_view>

namespace offline {

std::string_view page_template();

}  // namespace offline
