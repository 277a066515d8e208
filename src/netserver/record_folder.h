// The folder part of a record's path, which the index keeps apart from its name.
#pragma once

#include <string_view>

namespace netserver {

// The path without its last part when that is the record's name; else the whole path.
inline std::string_view folder_of(std::string_view path, std::string_view name) {
  if (name.empty() || path.size() <= name.size() ||
      path.substr(path.size() - name.size()) != name) {
    return path;
  }
  const char before = path[path.size() - name.size() - 1];
  if (before != '\\' && before != '/') return path;
  return path.substr(0, path.size() - name.size() - 1);
}

}  // namespace netserver
