#include "page/template_check.h"

#include <set>
#include <stdexcept>
#include <string>

#include "base/unicode.h"

namespace offline {
namespace {

constexpr std::string_view DATA_MARK = "__DATA__";

// Every occurrence removed in one left-to-right pass.
std::string remove_all(std::string_view text, std::string_view piece) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit; (hit = text.find(piece, at)) != std::string_view::npos;) {
    out.append(text.substr(at, hit - at));
    at = hit + piece.size();
  }
  out.append(text.substr(at));
  return out;
}

enum class State { code, line_comment, block_comment, string };

// Counts braces the way a reader of the script would, skipping strings and comments. Regular
// expression literals are not recognised, so the template avoids quotes inside them.
void check_braces(std::string_view script) {
  State state = State::code;
  char quote = 0;
  long depth = 0;
  for (std::size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    const char next = i + 1 < script.size() ? script[i + 1] : '\0';
    switch (state) {
      case State::line_comment:
        if (c == '\n') state = State::code;
        break;
      case State::block_comment:
        if (c == '*' && next == '/') {
          state = State::code;
          ++i;
        }
        break;
      case State::string:
        // Multi-byte characters need no care: none of their bytes is ASCII.
        if (c == '\\') {
          ++i;
        } else if (c == quote) {
          state = State::code;
        }
        break;
      case State::code:
        if (c == '/' && next == '/') {
          state = State::line_comment;
          ++i;
        } else if (c == '/' && next == '*') {
          state = State::block_comment;
          ++i;
        } else if (c == '"' || c == '\'' || c == '`') {
          state = State::string;
          quote = c;
        } else if (c == '{') {
          ++depth;
        } else if (c == '}') {
          if (--depth < 0) throw std::runtime_error("模板 JS 大括号不配平（多了一个 }）");
        }
        break;
    }
  }
  if (depth != 0) {
    throw std::runtime_error("模板 JS 大括号不配平（还差 " + std::to_string(depth) + " 个 }）");
  }
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_key_start(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$';
}
bool is_key_char(char c) { return is_key_start(c) || is_ascii_digit(c); }

// Skips white space (as the rest of the program reads it) from `at`; returns the first position
// after it: spaces before a key do not hide it.
std::size_t skip_space(std::string_view text, std::size_t at) {
  const std::string_view rest = text.substr(at);
  return at + (rest.size() - unicode::lstrip(rest).size());
}

// Keys such as 7z: written unquoted they make the whole script a syntax error. Searched in the
// whole script, strings and comments included, so a quoted example in a comment also fails.
std::set<std::string> digit_keys(std::string_view script) {
  std::set<std::string> keys;
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] != '{' && script[i] != ',') continue;
    std::size_t at = skip_space(script, i + 1);
    const std::size_t start = at;
    while (at < script.size() && is_ascii_digit(script[at])) ++at;
    if (at == start || at == script.size() || !is_key_start(script[at])) continue;
    while (at < script.size() && is_key_char(script[at])) ++at;
    const std::size_t end = at;
    at = skip_space(script, at);
    if (at < script.size() && script[at] == ':') keys.emplace(script.substr(start, end - start));
  }
  return keys;
}

}  // namespace

void _sanity_check_js(std::string_view page_template) {
  const std::size_t open = page_template.find("<script>");
  const std::size_t close =
      open == std::string_view::npos ? open : page_template.find("</script>", open + 8);
  if (close == std::string_view::npos) throw std::runtime_error("模板里找不到 <script> 段");
  const std::string script = remove_all(page_template.substr(open + 8, close - open - 8), DATA_MARK);
  check_braces(script);
  const std::set<std::string> keys = digit_keys(script);
  if (!keys.empty()) {
    std::string list;
    for (const std::string& key : keys) {
      if (!list.empty()) list += ", ";
      list += key;
    }
    throw std::runtime_error("模板 JS 里有以数字开头的非法对象键：" + list +
                             "（请给键加引号，如 '7z'）");
  }
}

}  // namespace offline
