/*
 * Chooses the encoding from a bounded prefix and decodes that same prefix, so a file that
 * text_start refuses gives no snippet.
 */
#include "extract/plain_text.h"

namespace extract {

std::optional<TextStart> text_start(Document& document) {
  // Tested before the prefix is requested, so an oversized file is refused early.
  if (document.size() > MAX_TEXT_FILE) return std::nullopt;
  const std::optional<std::string_view> bytes = document.prefix(PLAIN_PREFIX_BYTES);
  if (!bytes) return std::nullopt;
  const std::optional<Encoding> encoding = text_encoding(*bytes, PLAIN_CHARS);
  if (!encoding) return std::nullopt;
  return TextStart{*bytes, *encoding};
}

std::optional<std::string> plain_text_snippet(Document& document) {
  const std::optional<TextStart> start = text_start(document);
  if (!start) return std::nullopt;
  // Decodes no further than the PLAIN_CHARS characters the encoding was judged on.
  return finish_snippet(without_leading_marks(
      read_chars(start->bytes, start->encoding, PLAIN_CHARS, OnError::skip).text));
}

}  // namespace extract
