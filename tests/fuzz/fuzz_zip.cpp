// libFuzzer entry for the ZIP reader: any bytes must either fail cleanly or give members whose
// prefixes respect the limit asked for, within bounded time and memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "extract/zip_reader.h"

namespace {

// Small enough that libFuzzer's inputs can reach it, large enough to span inflate windows.
constexpr std::size_t LIMIT = 70000;
// A directory can list thousands of members; reading a few of them covers the paths.
constexpr std::size_t MAX_READS = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  extract::Document document = extract::Document::in_memory(bytes);
  const std::optional<zip::Archive> archive = zip::open_archive(document);
  if (!archive) return 0;
  std::size_t reads = 0;
  for (const zip::Member& member : archive->members) {
    if (reads++ == MAX_READS) break;
    if (zip::find_member(*archive, member.name) == nullptr) std::abort();
    const std::optional<std::string> whole = zip::read_prefix(*archive, member, LIMIT);
    if (whole && whole->size() > LIMIT) std::abort();
    // A shorter prefix of a readable member is the start of the longer one.
    const std::optional<std::string> start = zip::read_prefix(*archive, member, 100);
    if (whole && (!start || whole->compare(0, start->size(), *start) != 0)) std::abort();
  }
  return 0;
}
