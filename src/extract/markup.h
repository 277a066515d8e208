// Taking markup apart without a parser: tags, scripts and style sheets out of web pages and
// Office Open XML parts. Every pass is linear in its input, whatever the input holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace extract {

// The next occurrence of `marker` at or after a position that only ever moves forward. Reusing
// the last answer while it is still ahead keeps every scan below linear, even on input made of
// openers that never close.
struct ForwardFinder {
  std::string_view text;
  std::string_view marker;  // in lower case when `ignore_case`
  bool ignore_case = false;
  std::size_t found = 0;
  bool searched = false;

  std::size_t next_at_or_after(std::size_t from);
};

// Every stretch from "<script" to the nearest following "</script>", or from "<style" to the
// nearest following "</style>", becomes one space. An opener whose closer is missing takes the
// rest of the text with it: style sheets and code are never snippet text, and a page's head
// often holds more of them than one read brings in.
std::string remove_scripts_and_styles(std::string_view text);

// What a "<" without a later ">" means: in a whole text, a "<" that starts a tag (a letter,
// "/", "!" or "?" after it) is a tag cut off by a read limit, so the rest goes with it, as a
// browser drops a tag the end of the page cuts; any other "<" ("1 < 2") is text. In a text
// that is only a prefix of what there is to read, the ">" may come later, so the text is known
// only up to that "<".
enum class OpenTag { text, end_of_known_text };

// Every tag, "<" then one or more characters other than ">" then ">", becomes `replacement`.
std::string replace_tags(std::string_view text, std::string_view replacement,
                         OpenTag open_tag = OpenTag::text);

std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace extract
