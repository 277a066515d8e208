// The front end's two dealings with the server: the connection test and the upload after a scan.
#pragma once

#include <string>

#include "cli/console.h"
#include "cli/settings.h"

namespace cli {

// The --test path: checks server and token, shows the outcome and ends the run (status 1 when
// server or token is missing, else 0 whatever the outcome).
[[nodiscard]] RunEnd run_connection_test(const Settings& cfg);

// Uploads the manifest and reports it; true when the server accepted it.
bool do_upload(const std::string& server, const std::string& token,
               const std::string& manifest_path);

}  // namespace cli
