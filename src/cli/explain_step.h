// "--explain FILE": how one file's snippet comes about, reader by reader, for support and for
// whoever wonders why a document shows its summary.
#pragma once

#include <string>

#include "cli/console.h"

namespace cli {

[[nodiscard]] RunEnd explain_step(const std::string& path);

}  // namespace cli
