#include "extract/web_page.h"

#include <cstdint>
#include <string_view>
#include <utility>

#include "base/unicode.h"
#include "extract/markup.h"
#include "extract/plain_text.h"

namespace extract {
namespace {

enum class Extent { prefix, whole };

// The text of what has been read of a page, in the encoding all of it shows, not only the
// first PLAIN_CHARS characters: a page saved as GBK on Chinese Windows often opens with
// kilobytes of ASCII markup that pass as UTF-8, and its first Chinese word comes later. A
// character that the end of a prefix cut is left for the next prefix. When what has been read
// shows no encoding, `fallback`, the choice of the first PLAIN_CHARS characters, reads it.
std::string page_chars(std::string_view bytes, Encoding fallback) {
  const Encoding encoding = text_encoding(bytes, SIZE_MAX).value_or(fallback);
  return read_chars(bytes, encoding, SIZE_MAX, OnError::skip).text;
}

// The text of a page as the snippet sees it: no code, no style, no tags. For a prefix, only
// what no later byte can change: it stops at an opener whose closer is not yet read and at a
// "<" whose ">" is not.
std::string page_text(std::string_view text, Extent extent) {
  return replace_tags(remove_scripts_and_styles(text), /*replacement=*/" ",
                      extent == Extent::whole ? OpenTag::text : OpenTag::end_of_known_text);
}

}  // namespace

// A page's snippet comes from its text as far as it takes to fill one, since its head may hold
// style sheets and code of any length before the first word of the body. It is read in
// growing prefixes, starting with the one that plain text reads, until what a prefix settles
// fills a snippet or the page has been read whole. Each prefix is four times the last and
// every pass over one is linear, so all the reading and scanning together stay within a small
// multiple of the last prefix, which is at most the file: the bound is MAX_TEXT_FILE, the one
// the scan sets for every document, since a saved page may carry inline scripts and images of
// hundreds of kilobytes ahead of its body.
std::optional<std::string> web_page_snippet(Document& document) {
  const std::optional<TextStart> start = text_start(document);
  if (!start) return std::nullopt;
  constexpr std::uint64_t GROWTH = 4;
  std::string_view bytes = start->bytes;
  for (std::uint64_t limit = PLAIN_PREFIX_BYTES;; limit *= GROWTH) {
    const Extent extent =
        bytes.size() < limit || bytes.size() >= document.size() ? Extent::whole : Extent::prefix;
    const std::string text = page_text(page_chars(bytes, start->encoding), extent);
    std::string snippet = finish_snippet(without_leading_marks(text));
    if (extent == Extent::whole || unicode::code_point_count(snippet) == SNIPPET_LEN) {
      return snippet;
    }
    const std::optional<std::string_view> more = document.prefix(limit * GROWTH);
    if (!more) return std::nullopt;
    bytes = *more;
  }
}

}  // namespace extract
