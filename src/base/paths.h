// Path forms that the walk and the page builder compare and write to.
#pragma once

#include <string>

namespace base {

// `path` made absolute against the working folder, "." and ".." resolved, in the system's form.
std::string absolute_path(const std::string& path);
// A text equal for two spellings of the same path (absolute, normalised, and case-folded where
// the file system ignores case).
std::string same_file_key(const std::string& path);
// The folder part of `path` ("" when it has none).
std::string parent_path(const std::string& path);

}  // namespace base
