#include "scan/folder_places.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/unicode.h"

namespace scan {
namespace {

// Each table is sorted and lower case: a lookup is a binary search over constant strings.

// Caches, build trees and the file system's own folders: never the user's documents, wherever
// they stand.
constexpr std::array<std::string_view, 13> LEFT_OUT_ANYWHERE = {
    "__pycache__", "download cache", "found.000",
    "found.001",   "msocache",       "node_modules",
    "recycled",    "recycler",       "system volume information",
    "thumbnails",  "venv",           "windows.old",
    "wps cloud",
};
static_assert(std::is_sorted(LEFT_OUT_ANYWHERE.begin(), LEFT_OUT_ANYWHERE.end()));

// The system's and the programs' folders where Windows and installers put them, at the top of a
// drive. The same names deeper down are the user's own folders.
constexpr std::array<std::string_view, 21> LEFT_OUT_AT_DRIVE_ROOT = {
    "amd",
    "cursor",
    "dingtalk",
    "drivers",
    "imagefiles",
    "intel",
    "jetbrains",
    "nvidia",
    "perflogs",
    "program files",
    "program files (x86)",
    "programdata",
    "qq",
    "recovery",
    "temp",
    "tim",
    "tmp",
    "wechat",
    "weixin",
    "windows",
    "windsurf",
};
static_assert(std::is_sorted(LEFT_OUT_AT_DRIVE_ROOT.begin(), LEFT_OUT_AT_DRIVE_ROOT.end()));

// A profile's program data, and the old names of it.
constexpr std::array<std::string_view, 3> LEFT_OUT_IN_PROFILE = {
    "appdata",
    "application data",
    "local settings",
};
static_assert(std::is_sorted(LEFT_OUT_IN_PROFILE.begin(), LEFT_OUT_IN_PROFILE.end()));

// Profiles that hold no person's files, only links to shared folders.
constexpr std::array<std::string_view, 2> LEFT_OUT_IN_PROFILES = {
    "all users",
    "default user",
};
static_assert(std::is_sorted(LEFT_OUT_IN_PROFILES.begin(), LEFT_OUT_IN_PROFILES.end()));

template <std::size_t N>
bool holds(const std::array<std::string_view, N>& table, std::string_view name) {
  return std::binary_search(table.begin(), table.end(), name);
}

}  // namespace

std::optional<FolderPlace> place_of_subfolder(FolderPlace parent, std::string_view name) {
  if (name.empty() || name.front() == '$' || name.front() == '.') return std::nullopt;
  const std::string lower = unicode::lower(name);
  switch (parent) {
    case FolderPlace::wechat_files:
      return FolderPlace::wechat_account;
    case FolderPlace::wechat_account:
      if (lower == "filestorage") return FolderPlace::wechat_storage;
      return std::nullopt;
    case FolderPlace::wechat_storage:
      if (lower == "file") return FolderPlace::ordinary;
      return std::nullopt;
    case FolderPlace::qq_files:
      return FolderPlace::qq_account;
    case FolderPlace::qq_account:
      if (lower == "filerecv") return FolderPlace::ordinary;
      return std::nullopt;
    case FolderPlace::drive_root:
      if (holds(LEFT_OUT_AT_DRIVE_ROOT, lower)) return std::nullopt;
      // Older Windows kept the profiles under "Documents and Settings"; newer ones leave there a
      // link that cannot be listed.
      if (lower == "users" || lower == "documents and settings") return FolderPlace::profiles;
      break;
    case FolderPlace::profiles:
      if (holds(LEFT_OUT_IN_PROFILES, lower) || holds(LEFT_OUT_ANYWHERE, lower)) {
        return std::nullopt;
      }
      return FolderPlace::profile;
    case FolderPlace::profile:
      if (holds(LEFT_OUT_IN_PROFILE, lower)) return std::nullopt;
      break;
    case FolderPlace::ordinary:
      break;
  }
  if (holds(LEFT_OUT_ANYWHERE, lower)) return std::nullopt;
  if (lower == "wechat files") return FolderPlace::wechat_files;
  if (lower == "tencent files") return FolderPlace::qq_files;
  return FolderPlace::ordinary;
}

FolderPlace place_of_root(std::string_view root) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= root.size()) {
    const std::size_t end = std::min(root.find_first_of("\\/", start), root.size());
    parts.push_back(root.substr(start, end - start));
    start = end + 1;
  }
  std::size_t next = 0;
  FolderPlace place = FolderPlace::ordinary;
  if (parts.size() >= 4 && parts[0].empty() && parts[1].empty()) {
    next = 4;  // "\\server\share\": the share stands for a drive
    place = FolderPlace::drive_root;
  } else if (!parts.empty() && (parts[0].empty() || (parts[0].size() == 2 && parts[0][1] == ':'))) {
    next = 1;
    place = FolderPlace::drive_root;
  }
  for (; next < parts.size(); ++next) {
    if (parts[next].empty()) continue;
    // A root chosen inside a folder the walk would leave out is the user's explicit choice.
    place = place_of_subfolder(place, parts[next]).value_or(FolderPlace::ordinary);
  }
  return place;
}

bool records_files(FolderPlace place) {
  switch (place) {
    case FolderPlace::wechat_files:
    case FolderPlace::wechat_account:
    case FolderPlace::wechat_storage:
    case FolderPlace::qq_files:
    case FolderPlace::qq_account:
      return false;
    default:
      return true;
  }
}

bool is_office_lock_file(std::string_view name) { return name.starts_with("~$"); }

}  // namespace scan
