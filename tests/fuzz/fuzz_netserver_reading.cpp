// libFuzzer entry for the server's search by the page's rules: any text as a query's reading,
// and every reading taken applied to a few entries under each sort. A reading is taken or
// refused with a message; what the search answers must be a page of distinct entries, no more
// than a page holds, within its pages, and in FILTER mode exactly when there are no terms.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "netserver/search_rules.h"

namespace {

std::vector<search_rules::Entry> entries() {
  const char* const PATHS[] = {
      "D:\\教务处\\2024年\\教师培训通知.docx",
      "D:\\杂\\JiaoShi 名单.xlsx",
      "E:\\ΟΔΟΣ\\ΝΟΜΟΣ.pdf",
      "E:\\杂\\\xF0\xA0\x80\x80文件",
      "README",
      "D:\\旧版\\方案（终稿）.wps",
  };
  std::vector<search_rules::Entry> out;
  for (const char* p : PATHS) {
    offline::Record record;
    record.p = p;
    record.t = "培训 通知 jiaoshi 😀 " + record.p;
    record.m = 1700000000 + static_cast<std::int64_t>(out.size()) * 86400;
    record.s = static_cast<std::int64_t>(out.size() % 3);
    record.e = out.size() % 2 ? "docx" : "";
    out.push_back(search_rules::entry_of(record, out.size() % 2 ? "A" : "B", out.size()));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<search_rules::Entry> ENTRIES = entries();
  const search_rules::ParsedReading parsed =
      search_rules::parse_reading(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.reading) {
    if (parsed.error.empty()) std::abort();
    return 0;
  }
  for (const char* sort : {"", "time", "time_asc", "name", "size"}) {
    search_rules::Request request;
    request.sort = sort;
    request.page = static_cast<std::int64_t>(size % 5) - 1;
    const search_rules::Result result = search_rules::search(*parsed.reading, request, ENTRIES);
    const std::set<std::size_t> distinct(result.items.begin(), result.items.end());
    if (distinct.size() != result.items.size() || result.items.size() > search_rules::PER_PAGE ||
        result.total > ENTRIES.size() || result.page < 1 || result.page > result.pages ||
        (result.mode == search_rules::Mode::filter) != parsed.reading->groups.empty()) {
      std::abort();
    }
    for (const std::size_t i : result.items) {
      if (i >= ENTRIES.size()) std::abort();
    }
  }
  return 0;
}
