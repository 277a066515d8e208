// The scan roots a user types or the machine offers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scan {

// A drive or folder as typed ("d", "D:", "\"D:\\x\\\"") turned into a root ending in one
// backslash; nothing for blank input. Existence is not tested.
std::optional<std::string> normalize_drive(std::string_view arg);
// The drive roots a scan of "every drive" takes, in letter order: fixed and removable disks.
// Network and optical drives are scanned only when named.
std::vector<std::string> detect_roots();

// Every drive in use, for the user to choose from: "C:", "H:（网络盘）".
std::vector<std::string> drive_names();

// The roots with each place named once: a root inside another, or the same one written in other
// letter case (where file names ignore it) or with other slashes, goes to the root that holds
// it, which stands where the first of them stood. A file is then recorded once, however the
// roots a user gives overlap.
std::vector<std::string> distinct_roots(const std::vector<std::string>& roots);

// Whether a path lies in one of some roots, compared as distinct_roots compares them.
class RootSet {
 public:
  explicit RootSet(const std::vector<std::string>& roots);
  bool holds(const std::string& path) const;
  bool empty() const { return keys_.empty(); }

 private:
  std::vector<std::string> keys_;
};

}  // namespace scan
