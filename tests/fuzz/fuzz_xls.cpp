// libFuzzer entry for the BIFF8 readers, of the shared strings and of the cells. The first byte
// sets how many characters are enough; the rest is the workbook stream. Whatever the records
// claim, the readers must finish with clean text within that budget, and a smaller budget must
// only ever cut the same reading short.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "extract/xls.h"

namespace {

// Far more than any input here can hold, so this reading runs until the data or the table ends.
constexpr std::size_t UNLIMITED = 1 << 20;

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The budgeted reading is the full one cut short: earlier texts equal, the last a prefix (a
// workbook without sheets gives its shared strings, which are cut inside a string).
// A string the data cannot finish is dropped by the full reading but kept, cut, by a budgeted one
// that stops inside it; only the texts both hold are compared.
void check_cut(const std::vector<std::string>& cut, const std::vector<std::string>& full) {
  const std::size_t common = std::min(cut.size(), full.size());
  for (std::size_t i = 0; i < common; ++i) {
    const bool last = i + 1 == cut.size();
    if (last ? !starts_with(full[i], cut[i]) : full[i] != cut[i]) std::abort();
  }
}

void check_cells(std::string_view stream, std::size_t enough) {
  const auto cut = extract::xls_cell_texts(stream, enough);
  const auto full = extract::xls_cell_texts(stream, UNLIMITED);
  // As with the shared strings, a budget may stop inside the string that the data cannot finish
  // and so succeed where the full reading fails; never the other way.
  if (!cut) {
    if (full) std::abort();
    return;
  }
  for (const std::string& text : *cut) {
    if (!unicode::valid_utf8(text)) std::abort();
  }
  if (full) check_cut(*cut, *full);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t enough = data[0];
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  check_cells(stream, enough);

  const auto cut = extract::xls_shared_strings(stream, enough);
  const auto full = extract::xls_shared_strings(stream, UNLIMITED);
  if (!cut) {
    // What fails a budgeted reading lies on the path the unlimited one takes too.
    if (full) std::abort();
    return 0;
  }
  std::size_t chars = 0;
  for (const std::string& s : *cut) {
    if (!unicode::valid_utf8(s)) std::abort();
    chars += unicode::code_point_count(s);
  }
  if (chars > enough) std::abort();
  if (full) check_cut(*cut, *full);
  return 0;
}
