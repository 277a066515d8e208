// One run of the program, from the parsed command line to the exit status.
#pragma once

#include <string>
#include <vector>

namespace cli {

// The whole run inside the error handler: returns the exit status. The console must already be
// set up (init_console).
int run_entry(const std::vector<std::string>& args);

}  // namespace cli
