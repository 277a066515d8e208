#include "scan/roots.h"

#include "base/unicode.h"
#include "platform/platform.h"
#include "scan/recorded_files.h"

namespace scan {

std::optional<std::string> normalize_drive(std::string_view arg) {
  // Whitespace is trimmed once, before the quotes go, so that blanks a user deliberately put
  // inside quotes survive.
  std::string_view text = unicode::strip(arg);
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  while (!text.empty() && (text.back() == '\\' || text.back() == '/')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;

  const std::u32string chars = unicode::to_u32(text);
  if (chars.size() == 1 && unicode::is_alpha(chars[0])) return unicode::upper(text) + ":\\";
  if (chars.size() == 2 && chars[1] == U':') return unicode::upper(text) + "\\";
  return std::string(text) + "\\";
}

std::vector<std::string> detect_roots() {
  std::vector<std::string> roots;
  for (char letter : DRIVE_LETTERS) {
    std::string root{letter, ':', '\\'};
    if (platform::exists(root)) roots.push_back(std::move(root));
  }
  return roots;
}

}  // namespace scan
