// libFuzzer entry for the RTF reader and the code pages under it: any input must end in bounded
// time and memory (deep nesting, huge \bin lengths and \uc counts included) with valid UTF-8 of at
// most RTF_MAX_CHARS characters, trimmed, its spaces collapsed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "extract/code_pages.h"
#include "extract/rtf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const std::optional<std::string> text = extract::rtf_text(bytes)) {
    if (!unicode::valid_utf8(*text)) std::abort();
    if (unicode::code_point_count(*text) > extract::RTF_MAX_CHARS) std::abort();
    if (!text->empty() && (text->front() == ' ' || text->back() == ' ')) std::abort();
    if (text->find("  ") != std::string::npos) std::abort();
  }
  for (const int code_page : {0, 1252, 936, 65001, 932, 949, 950, 1251, 1361}) {
    if (!unicode::valid_utf8(extract::decode_code_page(bytes, code_page))) std::abort();
  }
  return 0;
}
