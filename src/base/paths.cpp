/*
 * Converts between the program's UTF-8 path strings and std::filesystem paths, so that every path
 * operation here goes in through to_fs and comes out through from_fs.
 */
#include "base/paths.h"

#include <filesystem>
#include <system_error>

#include "base/unicode.h"
#include "platform/file_names.h"

namespace base {
namespace {

namespace fs = std::filesystem;

// Both builds accept "/"; Linux needs it, because the data keeps paths in Windows form.
fs::path to_fs(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  // The char8_t string makes the library read the bytes as UTF-8, whatever the system's code page.
  return fs::path(std::u8string(path.begin(), path.end()));
}

std::string from_fs(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

std::string absolute_path(const std::string& path) {
  std::error_code error;
  fs::path full = fs::absolute(to_fs(path), error);
  // With no absolute form to be had, the path as given is still normalised.
  if (error) full = to_fs(path);
  return from_fs(full.lexically_normal());
}

std::string same_file_key(const std::string& path) {
  // Normalising keeps a trailing separator, so it is cut here to make "/a/b/" equal "/a/b"; a lone
  // "/" stays.
  std::string key = absolute_path(path);
  while (key.size() > 1 && (key.back() == '/' || key.back() == '\\')) key.pop_back();
  return platform::file_names_ignore_case() ? unicode::lower(key) : key;
}

std::string parent_path(const std::string& path) {
  return from_fs(to_fs(path).parent_path());
}

}  // namespace base
