// How the file system compares file names.
#pragma once

namespace platform {

// True where the file system treats "A.txt" and "a.txt" as the same name (Windows), so that
// name patterns and path comparisons must ignore letter case there.
bool file_names_ignore_case();

}  // namespace platform
