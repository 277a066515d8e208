// libFuzzer entry for the Word binary text reader. The first two bytes (little-endian) say how
// many of the rest form the WordDocument stream; what follows is the table stream. Whatever the
// streams claim, the reader must finish within its bounds and give clean text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "extract/word.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t split = std::min<std::size_t>(data[0] | data[1] << 8, rest.size());
  const std::string_view word_document = rest.substr(0, split);
  const std::string_view table = rest.substr(split);

  const auto table_name = extract::word_table_stream(word_document);
  const auto text = extract::word_text(word_document, table);
  if (!text) return 0;
  // Text comes only from a document whose FIB names a table stream.
  if (!table_name || (*table_name != "0Table" && *table_name != "1Table")) std::abort();
  if (!unicode::valid_utf8(*text)) std::abort();
  if (unicode::code_point_count(*text) > extract::WORD_TEXT_LIMIT) std::abort();
  // Marks became single spaces and the other control characters went.
  if (!text->empty() && text->front() == ' ') std::abort();
  if (text->find("  ") != std::string::npos) std::abort();
  for (const char c : *text) {
    if (static_cast<unsigned char>(c) < 0x20) std::abort();
  }
  return 0;
}
