// libFuzzer entry for the compound-file reader: any input must open or be refused, and every
// read must end, within bounded memory, with a result that agrees with the other reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "extract/cfb.h"

namespace {

// A read is all-or-nothing per prefix: a shorter limit needs a subset of the same sectors, so
// whenever the long read works the short one gives exactly its beginning.
void check_reads(const extract::CompoundFile& file, std::string_view name) {
  constexpr std::size_t SHORT = 100;
  constexpr std::size_t LONG = 1 << 16;
  const std::optional<std::string> long_read = extract::read_stream(file, name, LONG);
  const std::optional<std::string> short_read = extract::read_stream(file, name, SHORT);
  if (long_read && long_read->size() > LONG) std::abort();
  if (short_read && short_read->size() > SHORT) std::abort();
  if ((long_read || short_read) && !extract::has_stream(file, name)) std::abort();
  if (long_read && (!short_read || long_read->compare(0, SHORT, *short_read) != 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  extract::Document document = extract::Document::in_memory(bytes);
  const std::optional<extract::CompoundFile> file = extract::open_compound(document);
  if (!file) return 0;
  for (std::string_view name : {"WordDocument", "1Table", "Workbook", "Book", "PowerPoint Document",
                                "Current User", "EncryptionInfo"}) {
    check_reads(*file, name);
  }
  // Also whatever the directory names, so that damaged entries of any kind get read.
  for (std::size_t i = 0; i < file->streams.size() && i < 16; ++i) {
    check_reads(*file, file->streams[i].name);
  }
  return 0;
}
