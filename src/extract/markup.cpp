#include "extract/markup.h"

namespace extract {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ci(std::string_view text, std::size_t pos, std::string_view lower_marker) {
  if (text.size() - pos < lower_marker.size()) return false;
  for (std::size_t i = 0; i < lower_marker.size(); ++i) {
    if (ascii_lower(text[pos + i]) != lower_marker[i]) return false;
  }
  return true;
}

std::size_t find_ci(std::string_view text, std::size_t from, std::string_view lower_marker) {
  for (std::size_t pos = from; pos < text.size(); ++pos) {
    if (starts_with_ci(text, pos, lower_marker)) return pos;
  }
  return std::string_view::npos;
}

}  // namespace

std::size_t ForwardFinder::next_at_or_after(std::size_t from) {
  if (!searched || (found != std::string_view::npos && found < from)) {
    found = ignore_case ? find_ci(text, from, marker) : text.find(marker, from);
    searched = true;
  }
  return found;
}

std::string remove_scripts_and_styles(std::string_view text) {
  constexpr std::string_view SCRIPT_OPEN = "<script", SCRIPT_CLOSE = "</script>";
  constexpr std::string_view STYLE_OPEN = "<style", STYLE_CLOSE = "</style>";
  ForwardFinder script_close{text, SCRIPT_CLOSE, /*ignore_case=*/true};
  ForwardFinder style_close{text, STYLE_CLOSE, /*ignore_case=*/true};
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    if (text[pos] == '<') {
      std::size_t close = std::string_view::npos;
      std::size_t close_len = 0;
      if (starts_with_ci(text, pos, SCRIPT_OPEN)) {
        close = script_close.next_at_or_after(pos + SCRIPT_OPEN.size());
        close_len = SCRIPT_CLOSE.size();
      } else if (starts_with_ci(text, pos, STYLE_OPEN)) {
        close = style_close.next_at_or_after(pos + STYLE_OPEN.size());
        close_len = STYLE_CLOSE.size();
      }
      if (close_len != 0) {
        out.push_back(' ');
        if (close == std::string_view::npos) break;
        pos = close + close_len;
        continue;
      }
    }
    out.push_back(text[pos++]);
  }
  return out;
}

namespace {

bool starts_tag(std::string_view text, std::size_t pos) {
  if (pos + 1 >= text.size()) return false;
  const char c = ascii_lower(text[pos + 1]);
  return (c >= 'a' && c <= 'z') || c == '/' || c == '!' || c == '?';
}

}  // namespace

std::string replace_tags(std::string_view text, std::string_view replacement, OpenTag open_tag) {
  ForwardFinder tag_end{text, ">"};
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    if (text[pos] == '<') {
      const std::size_t end = tag_end.next_at_or_after(pos + 1);
      if (end == std::string_view::npos &&
          (open_tag == OpenTag::end_of_known_text || starts_tag(text, pos))) {
        break;
      }
      if (end != std::string_view::npos && end > pos + 1) {
        out.append(replacement);
        pos = end + 1;
        continue;
      }
    }
    out.push_back(text[pos++]);
  }
  return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t hit; (hit = text.find(from, pos)) != std::string_view::npos;
       pos = hit + from.size()) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace extract
