// Records, queries and comparisons shared by the index's tests: a small office and a lab whose
// names, folders and snippets hold each kind of token the index has.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "netserver/search_index.h"

namespace index_test {

using netserver::CandidateQuery;
using netserver::IndexRecord;

// Unix seconds, about seventeen months apart, so a date bound between the two separates the
// records.
constexpr std::int64_t JAN_2023 = 1673000000;  // 2023-01-06
constexpr std::int64_t JUN_2024 = 1718000000;  // 2024-06-10

// Derives the other fields from the path and snippet: `D:\misc\report-v2.1.txt` gives the name
// `report-v2.1.txt` and the extension `txt`, without its dot and in its original case.
inline IndexRecord record(std::string path, std::string snippet, std::int64_t m = JUN_2024) {
  IndexRecord r;
  r.p = std::move(path);
  const std::size_t slash = r.p.find_last_of('\\');
  // Without a backslash, npos + 1 wraps to 0 and the whole path becomes the name.
  r.n = r.p.substr(slash + 1);
  const std::size_t dot = r.n.find_last_of('.');
  r.e = dot == std::string::npos ? "" : r.n.substr(dot + 1);
  r.t = std::move(snippet);
  // The snippet's length in bytes stands in for a file size.
  r.s = static_cast<std::int64_t>(r.t.size());
  r.m = m;
  return r;
}

// Holds a reference to the vector, which must outlive the returned source; don't pass a temporary.
inline netserver::RecordSource source_of(const std::vector<IndexRecord>& records) {
  return [&records](const auto& each) {
    for (const IndexRecord& r : records) each(r);
  };
}

inline CandidateQuery q(std::vector<std::vector<std::string>> groups, bool any_group = false,
                        std::vector<std::string> excluded = {},
                        std::vector<std::string> machines = {}, std::vector<std::string> exts = {},
                        std::optional<std::int64_t> from = {},
                        std::optional<std::int64_t> before = {}) {
  CandidateQuery query;
  query.groups = std::move(groups);
  query.any_group = any_group;
  query.excluded = std::move(excluded);
  query.machines = std::move(machines);
  query.exts = std::move(exts);
  query.modified_from = from;
  query.modified_before = before;
  return query;
}

// The machine prefix keeps equal paths on two machines apart. Being a set, the result hides row
// order and repeated rows.
inline std::set<std::string> paths(const netserver::Candidates& found) {
  std::set<std::string> out;
  for (const auto& row : found.rows) out.insert(row.machine + ":" + row.record.p);
  return out;
}

// 教育 appears in one file name and, in another record, only in the folder. Full-width letters,
// quotes and SQL punctuation cover awkward text.
inline const std::vector<IndexRecord> OFFICE = {
    record("D:\\公文\\青教〔2024〕13号关于教育局工作的通知.docx", "各学校：现将有关事项通知如下"),
    record("D:\\合同\\HT20240518001.pdf", "采购合同 甲方 乙方", JAN_2023),
    record("D:\\报告\\ＡＢＣ年度总结.xlsx", "全年工作总结"),
    record("D:\\教育\\课表.xlsx", "周一 语文 数学"),
    record("D:\\misc\\report-v2.1.txt", "quarterly report draft"),
    record("D:\\misc\\a\"quote'd.txt", "semi;colon -- DROP TABLE rows"),
};
// The emoji takes four UTF-8 bytes and occurs in both a name and a snippet.
inline const std::vector<IndexRecord> LAB = {
    record("E:\\实验\\教育实验方案.docx", "实验教学 方案", JAN_2023),
    record("E:\\实验\\数据😀.csv", "emoji 😀 数据"),
};

}  // namespace index_test
