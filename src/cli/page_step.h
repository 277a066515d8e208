// The run's page step: counting other machines' manifests and building the offline page, with
// the lines the user sees.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/settings.h"

namespace cli {

// The inbox folder of the settings: "manifests" when empty; a relative path is taken from the
// executable's folder, an absolute one (drive, share or rooted path) as it stands.
std::string inbox_folder(const Settings& cfg);

// Number of distinct machine names in the first lines of the manifests that would be merged,
// this machine's own name left out. Unreadable files and first lines that are not JSON objects
// are passed over; first lines without a machine name together count as one machine. With
// `notes`, lines for the user: inbox entries that are no regular file, and every machine name
// that several files carry (only one of them reaches the page).
int collect_other_count(const std::optional<std::string>& inbox_dir,
                        const std::optional<std::string>& own_manifest,
                        std::vector<std::string>* notes = nullptr);

// Builds the page beside the executable and reports it; a failed build is reported and gives
// nothing, so the run goes on.
std::optional<std::string> do_html(const Settings& cfg, const std::string& manifest_path);

}  // namespace cli
