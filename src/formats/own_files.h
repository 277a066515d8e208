// The names of what this program writes beside itself, and the manifest file-name pattern that
// the client, the page builder and the server all go by.
#pragma once

#include <string>
#include <string_view>

namespace own_files {

inline constexpr char MANIFESTS_FOLDER[] = "manifests";  // this machine's and others' manifests
inline constexpr char STATE_FOLDER[] = ".scan_state";    // the incremental scan state
inline constexpr char SETTINGS_NAME[] = "set.ini";
inline constexpr std::string_view PAGE_SUFFIX = "-离线版.html";  // after the page's title

inline constexpr std::string_view MANIFEST_PREFIX = "manifest-";
inline constexpr std::string_view MANIFEST_SUFFIX = ".jsonl";

// "manifest-<machine>.jsonl": the client's own manifest.
std::string manifest_name(std::string_view machine);
// "<machine>.jsonl" in STATE_FOLDER: the scan state of that machine.
std::string state_name(std::string_view machine);
// "<machine>.id" in STATE_FOLDER: the identity of the computer that went by that name
// (platform::machine_id), by which the program knows its own files after a rename.
inline constexpr std::string_view IDENTITY_SUFFIX = ".id";
std::string identity_name(std::string_view machine);

// Whether `name` is "manifest-*.jsonl", its fixed parts compared without letter case where the
// file system ignores it.
bool is_manifest_name(std::string_view name, bool ignore_case);

}  // namespace own_files
