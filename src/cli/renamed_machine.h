// This machine's own manifest and scan state are named after the computer. Beside the state, a
// small file records the computer's identity under that name, so that after the computer is
// renamed the program still knows its files: it carries them over to the new name, where it
// would otherwise merge its old manifest as a second machine and start with an empty cache.
#pragma once

#include <optional>
#include <string>

namespace cli {

// Records `machine_id` as the identity of `machine`; nothing when the id is unknown (empty).
// Best effort: a failure only costs the recognition of a later rename.
void remember_identity(const std::string& state_dir, const std::string& machine,
                       const std::string& machine_id);

// When `machine` has no scan state and exactly one other name was recorded with `machine_id`,
// renames that name's state, identity and manifest (in `manifests_dir`) to `machine`, and
// returns the old name. Nothing is renamed onto a file that exists. Never throws.
std::optional<std::string> adopt_renamed_files(const std::string& manifests_dir,
                                               const std::string& state_dir,
                                               const std::string& machine,
                                               const std::string& machine_id);

}  // namespace cli
