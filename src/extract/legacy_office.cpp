#include "extract/legacy_office.h"

#include <algorithm>
#include <cstdint>

#include "extract/cfb.h"
#include "extract/ppt.h"
#include "extract/snippet.h"
#include "extract/word.h"
#include "extract/xls.h"

namespace extract {
namespace {

std::optional<std::string> word_document_text(const CompoundFile& file, std::size_t limit) {
  const std::optional<std::string> main = read_stream(file, "WordDocument", limit);
  if (!main) return std::nullopt;
  const std::optional<std::string_view> table_name = word_table_stream(*main);
  if (!table_name) return std::nullopt;
  const std::optional<std::string> table = read_stream(file, *table_name, limit);
  if (!table) return std::nullopt;
  return word_text(*main, *table);
}

std::optional<std::string> workbook_text(const CompoundFile& file, std::size_t limit,
                                         std::size_t enough_chars) {
  // Excel 97 and later name the stream "Workbook"; some writers still say "Book".
  std::optional<std::string> stream = read_stream(file, "Workbook", limit);
  if (!stream) stream = read_stream(file, "Book", limit);
  if (!stream) return std::nullopt;
  const auto strings = xls_shared_strings(*stream, enough_chars);
  return strings ? std::optional<std::string>(joined_by_spaces(*strings)) : std::nullopt;
}

std::optional<std::string> presentation_text(const CompoundFile& file, std::size_t limit) {
  const std::optional<std::string> stream = read_stream(file, "PowerPoint Document", limit);
  if (!stream) return std::nullopt;
  const auto slides = ppt_slide_texts(*stream);
  return slides ? std::optional<std::string>(joined_by_spaces(*slides)) : std::nullopt;
}

}  // namespace

std::optional<std::string> legacy_office_text(Document& document, std::size_t enough_chars) {
  const std::optional<CompoundFile> file = open_compound(document);
  if (!file) return std::nullopt;
  // No stream can be larger than the file that holds it. Of a large file's streams, which may
  // hold its pictures too, the start is read, as far as a whole small file would be: the text
  // and the tables that place it come first.
  const std::size_t limit =
      static_cast<std::size_t>(std::min<std::uint64_t>(document.size(), MAX_TEXT_FILE));
  if (has_stream(*file, "WordDocument")) return word_document_text(*file, limit);
  if (has_stream(*file, "Workbook") || has_stream(*file, "Book")) {
    return workbook_text(*file, limit, enough_chars);
  }
  if (has_stream(*file, "PowerPoint Document")) return presentation_text(*file, limit);
  return std::nullopt;
}

std::optional<std::string> legacy_office_snippet(Document& document) {
  const std::optional<std::string> text = legacy_office_text(document, TEXT_ENOUGH);
  if (!text) return std::nullopt;
  return finish_snippet(*text);
}

}  // namespace extract
