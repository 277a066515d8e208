// libFuzzer entry for snippet extraction: every method must finish on any bytes and give a
// finished snippet: valid UTF-8, at most SNIPPET_LEN code points, one line, collapsed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "extract/extract.h"

namespace {

// One extension per method, plus one that has none.
constexpr std::string_view EXTS[] = {".txt", ".html", ".docx", ".pptx", ".xlsx", ".doc",
                                     ".xls", ".pdf",  ".rtf",  ".ofd",  ".epub", ".zip"};

void check(const std::string& snippet) {
  if (!unicode::valid_utf8(snippet)) std::abort();
  if (unicode::code_point_count(snippet) > extract::SNIPPET_LEN) std::abort();
  if (snippet.find_first_of("\t\r\n") != std::string::npos) std::abort();
  // Finishing again changes nothing but the space a cut may leave at the end.
  if (extract::finish_snippet(snippet) != unicode::rstrip(snippet)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (std::string_view ext : EXTS) check(extract::snippet_from_bytes(bytes, ext));
  check(extract::finish_snippet(bytes));
  return 0;
}
