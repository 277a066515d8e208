// libFuzzer entry for the Works word-processor text reader: the input is an "MN0" stream.
// Whatever its header claims, the reader must keep to its limit and give clean UTF-8 without
// control characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "extract/works.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  const auto text = extract::works_text(stream);
  if (!text) return 0;
  if (!unicode::valid_utf8(*text)) std::abort();
  // One byte gives at most one character, of at most three bytes in UTF-8.
  if (unicode::code_point_count(*text) > extract::WORKS_TEXT_LIMIT) std::abort();
  for (const char c : *text) {
    if (static_cast<unsigned char>(c) < 0x20) std::abort();
  }
  return 0;
}
