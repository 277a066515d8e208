// libFuzzer entry for a PDF page read with the fonts and forms it names: the input is split at
// each line "%%" into the page's resource dictionary, its content, and objects 5, 6, ... (font
// dictionaries, width arrays, CMap and form streams), and written as a one-page file with a
// cross-reference table, so that mutations reach font loading and drawing rather than the file
// layer. Every read must finish with a finished snippet or none, within the document's budget.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../unit/one_page_pdf.h"
#include "base/unicode.h"
#include "extract/document.h"
#include "extract/pdf.h"

namespace {

constexpr std::string_view SEPARATOR = "\n%%\n";

std::vector<std::string> parts_of(std::string_view bytes) {
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t at = bytes.find(SEPARATOR);
    parts.emplace_back(bytes.substr(0, at));
    if (at == std::string_view::npos) return parts;
    bytes.remove_prefix(at + SEPARATOR.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parts =
      parts_of(std::string_view(reinterpret_cast<const char*>(data), size));
  parts.resize(std::max<std::size_t>(parts.size(), 2));
  const std::string file = one_page_pdf::build(
      parts[0], parts[1], std::vector<std::string>(parts.begin() + 2, parts.end()));
  extract::Document document = extract::Document::in_memory(file);
  const extract::Budget start = document.budget();
  const std::optional<std::string> snippet = extract::pdf_snippet(document);
  if (snippet && (!unicode::valid_utf8(*snippet) ||
                  unicode::code_point_count(*snippet) > extract::SNIPPET_LEN)) {
    std::abort();
  }
  const extract::Budget& left = document.budget();
  if (left.decoded > start.decoded || left.objects > start.objects ||
      left.operators > start.operators || left.allocated > start.allocated) {
    std::abort();
  }
  return 0;
}
