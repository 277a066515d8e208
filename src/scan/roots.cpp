/*
 * Turns typed text and the machine's drives into scan roots, and settles which roots contain
 * others. Containment is decided by folder_holds on the keys from base::same_file_key, never on
 * the paths as written. distinct_roots and RootSet share that test, so both judge overlap alike.
 */
#include "scan/roots.h"

#include <algorithm>

#include "base/paths.h"
#include "base/unicode.h"
#include "platform/platform.h"

namespace scan {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Whether the folder of key `inner` is the folder of key `outer` or lies below it.
bool folder_holds(std::string_view outer, std::string_view inner) {
  // A shared prefix is not enough: "C:\a" holds "C:\a\b" but not "C:\ab", where the next character
  // is no separator. An outer key such as "D:\" already ends in one. The size test comes first,
  // since equal keys have no next character to look at; `outer` must not be empty.
  if (!inner.starts_with(outer)) return false;
  return inner.size() == outer.size() || is_separator(outer.back()) ||
         is_separator(inner[outer.size()]);
}

}  // namespace

std::optional<std::string> normalize_drive(std::string_view arg) {
  // Whitespace is trimmed once, before the quotes go, so that blanks a user deliberately put
  // inside quotes survive.
  std::string_view text = unicode::strip(arg);
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;

  // Lengths are counted in code points, not UTF-8 bytes. Both "d" and "d:" become "D:\", while
  // "D:\x\" has lost its last separator above and gets one back.
  const std::u32string chars = unicode::to_u32(text);
  if (chars.size() == 1 && unicode::is_alpha(chars[0])) return unicode::upper(text) + ":\\";
  if (chars.size() == 2 && chars[1] == U':') return unicode::upper(text) + "\\";
  return std::string(text) + "\\";
}

std::vector<std::string> detect_roots() {
  std::vector<std::string> roots;
  for (const platform::Drive& drive : platform::drive_letters()) {
    if (drive.kind == platform::DriveKind::fixed || drive.kind == platform::DriveKind::removable) {
      roots.push_back(std::string{drive.letter, ':', '\\'});
    }
  }
  return roots;
}

std::vector<std::string> drive_names() {
  std::vector<std::string> names;
  for (const platform::Drive& drive : platform::drive_letters()) {
    std::string name{drive.letter, ':'};
    if (drive.kind == platform::DriveKind::network) name += "（网络盘）";
    if (drive.kind == platform::DriveKind::optical) name += "（光驱）";
    names.push_back(std::move(name));
  }
  return names;
}

std::vector<std::string> distinct_roots(const std::vector<std::string>& roots) {
  // `root` keeps the spelling that is returned; `key` serves comparison only.
  struct Kept {
    std::string root;
    std::string key;
  };
  std::vector<Kept> kept;
  for (const std::string& root : roots) {
    std::string key = base::same_file_key(root);
    // No kept root ever holds another: a new one is dropped if already covered, and otherwise
    // displaces those it covers.
    const auto holder = std::find_if(kept.begin(), kept.end(),
                                     [&key](const Kept& k) { return folder_holds(k.key, key); });
    if (holder != kept.end()) continue;
    // A root that holds earlier ones takes the place of the first and drops the rest.
    auto first = std::find_if(kept.begin(), kept.end(),
                              [&key](const Kept& k) { return folder_holds(key, k.key); });
    if (first == kept.end()) {
      kept.push_back({root, std::move(key)});
      continue;
    }
    *first = {root, std::move(key)};
    // Given "C:\a\b", "D:\", "C:\a\c" and then "C:\a", the last takes the first slot and the third
    // entry goes, leaving "C:\a", "D:\". Starting after `first` keeps the new root from removing
    // itself and its key in place while the others shift.
    kept.erase(std::remove_if(first + 1, kept.end(),
                              [&first](const Kept& k) { return folder_holds(first->key, k.key); }),
               kept.end());
  }
  std::vector<std::string> out;
  out.reserve(kept.size());
  for (Kept& k : kept) out.push_back(std::move(k.root));
  return out;
}

RootSet::RootSet(const std::vector<std::string>& roots) {
  for (const std::string& root : distinct_roots(roots)) keys_.push_back(base::same_file_key(root));
}

bool RootSet::holds(const std::string& path) const {
  const std::string key = base::same_file_key(path);
  // A set without roots holds nothing.
  return std::any_of(keys_.begin(), keys_.end(),
                     [&key](const std::string& root) { return folder_holds(root, key); });
}

}  // namespace scan
