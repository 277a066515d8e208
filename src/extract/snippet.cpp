#include "extract/snippet.h"

#include "base/unicode.h"

namespace extract {
namespace {

// C0 and C1 controls and DEL are no text: they come from a misread encoding, from a file of
// zeros, or from a PDF font whose codes stand for themselves (code 3 is the space in many). Each
// counts as white space, so it never reaches the page, where it would show as a box or worse.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string finish_snippet(std::string_view utf8) {
  std::string out;
  std::size_t count = 0;
  bool pending_space = false;
  for (std::size_t pos = 0; pos < utf8.size() && count < SNIPPET_LEN;) {
    const unicode::Utf8Step step = unicode::utf8_step(utf8, pos);
    if (!step.valid) {
      ++pos;
      continue;
    }
    const std::string_view bytes = utf8.substr(pos, step.length);
    pos += step.length;
    if (unicode::is_space(step.code_point) || is_control(step.code_point)) {
      pending_space = !out.empty();
      continue;
    }
    // The cut comes after collapsing, so a snippet may end in the space before a cut word.
    if (pending_space) {
      out.push_back(' ');
      pending_space = false;
      if (++count == SNIPPET_LEN) break;
    }
    out.append(bytes);
    ++count;
  }
  return out;
}

}  // namespace extract
