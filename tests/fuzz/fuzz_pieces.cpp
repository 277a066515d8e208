// libFuzzer entry for the large-file path: the input read as a document in pieces, the way a
// file larger than MAX_TEXT_FILE is read, by every reader that takes such files, with the full
// read budget and with one small enough that refusals happen part-way through every structure.
// Each read must finish with a finished snippet or none, read no more than its budget allows,
// and leave every counter of the budget within what it started with.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "extract/document.h"
#include "extract/epub.h"
#include "extract/legacy_office.h"
#include "extract/ofd.h"
#include "extract/office_open_xml.h"
#include "extract/pdf.h"

namespace {

using Reader = std::optional<std::string> (*)(extract::Document&);
constexpr Reader READERS[] = {extract::docx_snippet, extract::pptx_snippet,
                              extract::xlsx_snippet, extract::legacy_office_snippet,
                              extract::pdf_snippet,  extract::ofd_snippet,
                              extract::epub_snippet};
// Four blocks: a directory, a header or a cross-reference section fits, rarely much more.
constexpr std::uint64_t SMALL_READ_BUDGET = 4 * 4096;

void check(const std::optional<std::string>& snippet) {
  if (!snippet) return;
  if (!unicode::valid_utf8(*snippet)) std::abort();
  if (unicode::code_point_count(*snippet) > extract::SNIPPET_LEN) std::abort();
}

bool within(const extract::Budget& left, const extract::Budget& start) {
  return left.read <= start.read && left.decoded <= start.decoded &&
         left.objects <= start.objects && left.operators <= start.operators &&
         left.allocated <= start.allocated;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const Reader reader : READERS) {
    for (const std::uint64_t read_budget : {extract::READ_BUDGET, SMALL_READ_BUDGET}) {
      extract::Document document = extract::Document::pieces_in_memory(bytes);
      if (!document.in_pieces()) std::abort();
      document.budget().read = read_budget;
      const extract::Budget start = document.budget();
      check(reader(document));
      if (document.bytes_read() > read_budget) std::abort();
      if (!within(document.budget(), start)) std::abort();
    }
  }
  return 0;
}
