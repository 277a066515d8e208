#include "cli/renamed_machine.h"

#include <vector>

#include "base/unicode.h"
#include "formats/own_files.h"
#include "platform/platform.h"

namespace cli {
namespace {

// The recorded identity of the name whose identity file is `path`, "" when there is none.
std::string recorded_identity(const std::string& path) {
  const std::optional<std::string> text = platform::read_file(path, 256);
  return text ? std::string(unicode::strip(*text)) : std::string();
}

}  // namespace

void remember_identity(const std::string& state_dir, const std::string& machine,
                       const std::string& machine_id) {
  if (machine_id.empty()) return;
  const std::string path = platform::join_path(state_dir, own_files::identity_name(machine));
  if (recorded_identity(path) == machine_id) return;
  try {
    platform::create_dirs(state_dir);
    platform::write_file_atomic(path, machine_id);
  } catch (const std::exception&) {
  }
}

std::optional<std::string> adopt_renamed_files(const std::string& manifests_dir,
                                               const std::string& state_dir,
                                               const std::string& machine,
                                               const std::string& machine_id) {
  if (machine_id.empty()) return std::nullopt;
  const auto in_state = [&state_dir](const std::string& name) {
    return platform::join_path(state_dir, name);
  };
  if (platform::exists(in_state(own_files::state_name(machine)))) return std::nullopt;

  // Other names recorded with this computer's identity. More than one (a program folder that
  // went through several renames and copies) gives no sure answer, so none is taken.
  std::vector<platform::DirEntry> entries;
  if (!platform::list_dir(state_dir, entries)) return std::nullopt;
  std::vector<std::string> names;
  for (const platform::DirEntry& entry : entries) {
    const std::string_view name = entry.name;
    if (entry.kind != platform::EntryKind::file || !name.ends_with(own_files::IDENTITY_SUFFIX)) {
      continue;
    }
    std::string old = std::string(name.substr(0, name.size() - own_files::IDENTITY_SUFFIX.size()));
    if (old != machine && recorded_identity(in_state(entry.name)) == machine_id) {
      names.push_back(std::move(old));
    }
  }
  if (names.size() != 1) return std::nullopt;
  const std::string& old = names.front();

  const std::string manifest = platform::join_path(manifests_dir, own_files::manifest_name(old));
  const std::string new_manifest =
      platform::join_path(manifests_dir, own_files::manifest_name(machine));
  // A manifest under the new name is another machine's copy, or this one's from before: the
  // old files then stay as they are.
  if (platform::exists(new_manifest)) return std::nullopt;
  if (platform::exists(manifest) && !platform::move_file_to_free_name(manifest, new_manifest)) {
    return std::nullopt;
  }
  platform::move_file_to_free_name(in_state(own_files::state_name(old)),
                                   in_state(own_files::state_name(machine)));
  platform::move_file_to_free_name(in_state(own_files::identity_name(old)),
                                   in_state(own_files::identity_name(machine)));
  return old;
}

}  // namespace cli
