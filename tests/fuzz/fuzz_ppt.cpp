// libFuzzer entry for the PowerPoint slide text reader: the input is a "PowerPoint Document"
// stream. Whatever its records claim, the reader must finish within its bounds and give clean
// slide texts under the same stop rule as .pptx.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "extract/ppt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  const auto slides = extract::ppt_slide_texts(stream);
  if (!slides) return 0;
  if (slides->empty() || slides->size() > extract::MAX_SLIDES) std::abort();
  std::size_t total = 0;
  bool any_text = false;
  for (const std::string& text : *slides) {
    // No slide is read once the ones before it passed the stop mark.
    if (total > extract::TEXT_ENOUGH) std::abort();
    if (!unicode::valid_utf8(text)) std::abort();
    const std::size_t count = unicode::code_point_count(text);
    if (count > extract::PPT_SLIDE_TEXT_LIMIT) std::abort();
    total += count;
    any_text = any_text || !text.empty();
    // White space is collapsed and trimmed; control characters are gone.
    if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) std::abort();
    if (text.find("  ") != std::string::npos) std::abort();
    for (const char c : text) {
      if (static_cast<unsigned char>(c) < 0x20) std::abort();
    }
  }
  if (!any_text) std::abort();
  return 0;
}
