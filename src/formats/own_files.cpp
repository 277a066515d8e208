/*
 * Composes file names from a machine name and fixed affixes, and recognises manifest names by the
 * same affixes. The machine name is inserted as given, so callers must pass one that is fit for a
 * file name.
 */
#include "formats/own_files.h"

namespace own_files {
namespace {

bool ascii_equal(std::string_view a, std::string_view b, bool ignore_case) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (ignore_case) {
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    }
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string manifest_name(std::string_view machine) {
  return std::string(MANIFEST_PREFIX) + std::string(machine) + std::string(MANIFEST_SUFFIX);
}

std::string state_name(std::string_view machine) {
  return std::string(machine) + std::string(MANIFEST_SUFFIX);
}

std::string identity_name(std::string_view machine) {
  return std::string(machine) + std::string(IDENTITY_SUFFIX);
}

bool is_manifest_name(std::string_view name, bool ignore_case) {
  // The shortest match is "manifest-.jsonl", 15 characters with nothing between the fixed parts.
  // Only A to Z are folded, so other bytes must match exactly.
  return name.size() >= MANIFEST_PREFIX.size() + MANIFEST_SUFFIX.size() &&
         ascii_equal(name.substr(0, MANIFEST_PREFIX.size()), MANIFEST_PREFIX, ignore_case) &&
         ascii_equal(name.substr(name.size() - MANIFEST_SUFFIX.size()), MANIFEST_SUFFIX,
                     ignore_case);
}

}  // namespace own_files
