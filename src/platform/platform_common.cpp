// The parts of the platform layer that read the same on every system.

#include <algorithm>
#include <charconv>

#include "platform/platform.h"

namespace platform {

// An empty `dir` gives the bare name, since a leading separator would make it a path from the
// root.
std::string join_path(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  if (out.back() != '/' && out.back() != '\\') out.push_back(native_separator());
  out.append(name);
  return out;
}

std::optional<std::string> read_file(const std::string& path, std::uint64_t limit) {
  InputFile file;
  if (!file.open(path)) return std::nullopt;
  std::string content;
  // Only a hint: the loop runs to `limit` or the end of the file, so a file that has grown since
  // opening is still read on.
  content.reserve(static_cast<std::size_t>(std::min(limit, file.size())));
  char chunk[65536];
  while (content.size() < limit) {
    // With a limit of 100000 the reads ask for at most 65536 bytes, then 34464.
    const std::uint64_t want = std::min<std::uint64_t>(sizeof chunk, limit - content.size());
    const std::optional<std::size_t> n = file.read(chunk, static_cast<std::size_t>(want));
    if (!n) return std::nullopt;
    if (*n == 0) break;
    content.append(chunk, *n);
  }
  return content;
}

void remove_stale_temporaries(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  // The separator stays, so that "/x" gives the folder "/" and not an empty one. "data/list.txt"
  // gives "data/" and the prefix "list.txt.tmp".
  const std::string folder = cut == std::string::npos ? "." : path.substr(0, cut + 1);
  const std::string prefix = (cut == std::string::npos ? path : path.substr(cut + 1)) + ".tmp";
  std::vector<DirEntry> entries;
  if (!list_dir(folder, entries)) return;
  const std::uint64_t own = current_process_id();
  for (const DirEntry& entry : entries) {
    if (entry.kind != EntryKind::file || !entry.name.starts_with(prefix)) continue;
    const std::string_view digits = std::string_view(entry.name).substr(prefix.size());
    std::uint64_t id = 0;
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // The whole rest of the name must be a number that fits: "list.txt.tmp12" qualifies, while
    // "list.txt.tmp12a" and "list.txt.tmp" are left alone.
    if (digits.empty() || parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size()) {
      continue;
    }
    // A live process may be writing its own copy right now; only the dead leave litter.
    if (id == own || process_running(id)) continue;
    remove_file(join_path(folder, entry.name));
  }
}

}  // namespace platform
