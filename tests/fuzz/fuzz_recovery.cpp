// libFuzzer entry for text recovery from legacy binaries, PDF and RTF: every extractor must
// finish on any input with well-formed runs, within bounded memory (stream bombs included).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "extract/recovery.h"

namespace {

// A kept run is one trimmed stretch that passes the writing test by itself.
void check(const std::vector<std::string>& runs) {
  for (const std::string& run : runs) {
    if (run.empty() || !unicode::valid_utf8(run)) std::abort();
    const std::vector<std::string> again = extract::_clean_runs(run, 1);
    if (again.size() != 1 || again.front() != run) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(extract::_clean_runs(bytes));
  check(extract::_ole_text_from_bytes(bytes));
  check(extract::_pdf_text_from_bytes(bytes));
  check(extract::_rtf_text_from_bytes(bytes));
  return 0;
}
