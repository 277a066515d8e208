#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "netserver/search_index.h"
#include "platform/platform.h"
#include "temp_dir.h"

namespace {

using netserver::CandidateQuery;
using netserver::IndexedMachine;
using netserver::IndexRecord;
using test_support::TempDir;
using test_support::text_of;

constexpr std::int64_t JAN_2023 = 1673000000;  // 2023-01-06
constexpr std::int64_t JUN_2024 = 1718000000;  // 2024-06-10

IndexRecord record(std::string path, std::string snippet, std::int64_t m = JUN_2024) {
  IndexRecord r;
  r.p = std::move(path);
  const std::size_t slash = r.p.find_last_of('\\');
  r.n = r.p.substr(slash + 1);
  const std::size_t dot = r.n.find_last_of('.');
  r.e = dot == std::string::npos ? "" : r.n.substr(dot + 1);
  r.t = std::move(snippet);
  r.s = static_cast<std::int64_t>(r.t.size());
  r.m = m;
  return r;
}

netserver::RecordSource source_of(const std::vector<IndexRecord>& records) {
  return [&records](const auto& each) {
    for (const IndexRecord& r : records) each(r);
  };
}

CandidateQuery q(std::vector<std::vector<std::string>> groups, bool any_group = false,
                 std::vector<std::string> excluded = {}, std::vector<std::string> machines = {},
                 std::vector<std::string> exts = {}, std::optional<std::int64_t> from = {},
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

std::set<std::string> paths(const netserver::Candidates& found) {
  std::set<std::string> out;
  for (const auto& row : found.rows) out.insert(row.machine + ":" + row.record.p);
  return out;
}

class SearchIndexTest : public ::testing::Test {
 protected:
  std::string db_path() const { return text_of(dir_.path() / "index.db"); }
  std::unique_ptr<netserver::SearchIndex> open(netserver::SqliteOptions options = {}) {
    return netserver::open_sqlite_index(db_path(), options).index;
  }
  TempDir dir_{"ql_index_"};
};

const std::vector<IndexRecord> OFFICE = {
    record("D:\\公文\\青教〔2024〕13号关于教育局工作的通知.docx", "各学校：现将有关事项通知如下"),
    record("D:\\合同\\HT20240518001.pdf", "采购合同 甲方 乙方", JAN_2023),
    record("D:\\报告\\ＡＢＣ年度总结.xlsx", "全年工作总结"),
    record("D:\\教育\\课表.xlsx", "周一 语文 数学"),
    record("D:\\misc\\report-v2.1.txt", "quarterly report draft"),
    record("D:\\misc\\a\"quote'd.txt", "semi;colon -- DROP TABLE rows"),
};
const std::vector<IndexRecord> LAB = {
    record("E:\\实验\\教育实验方案.docx", "实验教学 方案", JAN_2023),
    record("E:\\实验\\数据😀.csv", "emoji 😀 数据"),
};

TEST_F(SearchIndexTest, CandidateQueries) {
  auto index = open();
  index->replace_machine({"教务处", 100, 6, "a"}, source_of(OFFICE));
  index->replace_machine({"实验室", 200, 2, "b"}, source_of(LAB));
  const std::string notice = "教务处:" + OFFICE[0].p, contract = "教务处:" + OFFICE[1].p,
                    summary = "教务处:" + OFFICE[2].p, timetable = "教务处:" + OFFICE[3].p,
                    report = "教务处:" + OFFICE[4].p, quote = "教务处:" + OFFICE[5].p,
                    plan = "实验室:" + LAB[0].p, data = "实验室:" + LAB[1].p;
  struct Case {
    std::string label;
    CandidateQuery query;
    std::set<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"two-character word in a name and a folder", q({{"教育"}}), {notice, timetable, plan}},
      {"three characters as the phrase of pairs", q({{"教育局"}}), {notice}},
      {"characters apart do not make the phrase", q({{"教局"}}), {}},
      {"one character", q({{"甲"}}), {contract}},
      {"one character at the end of a run", q({{"局"}}), {notice}},
      {"one character inside a run", q({{"育"}}), {notice, timetable, plan}},
      {"one character as an exclusion", q({{"教育"}}, false, {"课"}), {notice, plan}},
      {"a document number", q({{"青教〔2024〕13号"}}), {notice}},
      {"a number inside a document number", q({{"13号"}}), {notice}},
      {"a contract code whole", q({{"HT20240518001"}}), {contract}},
      {"a code's digits as a prefix", q({{"2024"}}), {notice, contract}},
      {"a word's prefix", q({{"quart"}}), {report}},
      {"a word's infix is not found", q({{"port"}}), {}},
      {"full-width letters fold", q({{"abc"}}), {summary}},
      {"a code with joiners", q({{"report-v2.1"}}), {report}},
      {"AND across groups", q({{"教育"}, {"方案"}}), {plan}},
      {"OR across groups", q({{"课表"}, {"合同"}}, true), {contract, timetable}},
      {"a synonym", q({{"协议", "合同"}}), {contract}},
      {"machine filter", q({{"教育"}}, false, {}, {"实验室"}), {plan}},
      {"extension filter", q({{"教育"}}, false, {}, {}, {"docx"}), {notice, plan}},
      {"modified range", q({{"教育"}}, false, {}, {}, {}, JAN_2023 - 1, JAN_2023 + 1), {plan}},
      {"exclusion in name or folder", q({{"教育"}}, false, {"实验"}), {notice, timetable}},
      {"an exclusion held only in the snippet stays", q({{"合同"}}, false, {"甲方"}), {contract}},
      {"exclusion alone",
       q({}, false, {"misc"}, {"教务处"}),
       {notice, contract, summary, timetable}},
      {"filters alone", q({}, false, {}, {}, {"csv"}), {data}},
      // Quotes, semicolons and the match language's own words are text, never syntax.
      {"quote characters", q({{"a\"quote'd"}}), {quote}},
      {"a statement in a term", q({{"DROP TABLE rows"}}), {quote}},
      {"match language words", q({{"NOT"}, {"OR"}}), {}},
      {"column syntax", q({{"{n} : x"}}), {}},
      {"a semicolon", q({{"semi;colon"}}), {quote}},
      // A term of nothing indexable constrains nothing: its rows are the others' candidates.
      {"an emoji term", q({{"😀"}, {"数据"}}), {data}},
      {"a synonym of nothing indexable", q({{"😀", "合同"}}, false, {}, {"实验室"}), {plan, data}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const netserver::Candidates found = index->candidates(c.query);
    EXPECT_EQ(paths(found), c.expected);
    EXPECT_FALSE(found.truncated);
  }
  // An exclusion of two runs is not exact in the index, so it is left to the caller.
  const auto found = index->candidates(q({{"合同"}}, false, {"HT2024合同"}));
  EXPECT_EQ(found.unapplied_exclusions, std::vector<std::string>{"HT2024合同"});
  EXPECT_EQ(paths(found), std::set<std::string>{contract});
}

TEST_F(SearchIndexTest, ReplaceRemoveAndFacets) {
  auto index = open();
  index->replace_machine({"教务处", 100, 6, "a"}, source_of(OFFICE));
  index->replace_machine({"实验室", 200, 2, "b"}, source_of(LAB));
  // The second upload's rows replace the first's entirely.
  const std::vector<IndexRecord> smaller = {record("D:\\新\\工作计划.docx", "计划", JAN_2023)};
  index->replace_machine({"教务处", 300, 1, "c"}, source_of(smaller));
  EXPECT_EQ(paths(index->candidates(q({{"通知"}}))), std::set<std::string>{});
  EXPECT_EQ(paths(index->candidates(q({{"计划"}}))),
            std::set<std::string>{"教务处:" + smaller[0].p});
  EXPECT_EQ(index->machines(),
            (std::vector<IndexedMachine>{{"实验室", 200, 2, "b"}, {"教务处", 300, 1, "c"}}));

  const std::string year_2023 = platform::local_time_text(JAN_2023).substr(0, 4);
  const std::string year_2024 = platform::local_time_text(JUN_2024).substr(0, 4);
  netserver::Facets all = index->facets({});
  EXPECT_EQ(all.machines.size(), 2u);
  EXPECT_EQ(all.years, (std::vector<netserver::Count>{{year_2024, 1}, {year_2023, 2}}));
  EXPECT_EQ(all.exts, (std::vector<netserver::Count>{{"docx", 2}, {"csv", 1}}));
  netserver::Facets lab = index->facets({"实验室"});
  EXPECT_EQ(lab.exts, (std::vector<netserver::Count>{{"csv", 1}, {"docx", 1}}));
  EXPECT_EQ(lab.machines.size(), 2u);

  index->remove_machine("实验室");
  EXPECT_EQ(index->machines(), (std::vector<IndexedMachine>{{"教务处", 300, 1, "c"}}));
  EXPECT_EQ(paths(index->candidates(q({{"实验"}}))), std::set<std::string>{});
  EXPECT_EQ(index->facets({}).exts, (std::vector<netserver::Count>{{"docx", 1}}));
}

// A failure part-way through an upload's records leaves the rows it would have replaced.
TEST_F(SearchIndexTest, FailedReplaceKeepsOldRows) {
  auto index = open();
  index->replace_machine({"教务处", 100, 6, "a"}, source_of(OFFICE));
  EXPECT_THROW(index->replace_machine({"教务处", 200, 9, "b"},
                                      [](const auto& each) {
                                        each(record("D:\\半\\一半.txt", "一半"));
                                        throw std::runtime_error("read failed");
                                      }),
               std::runtime_error);
  EXPECT_EQ(index->candidates(q({{"通知"}})).rows.size(), 1u);
  EXPECT_EQ(index->candidates(q({{"一半"}})).rows.size(), 0u);
  EXPECT_EQ(index->machines().front().source, "a");
}

TEST_F(SearchIndexTest, Bounds) {
  netserver::SqliteOptions options;
  options.bounds.max_rows = 3;
  auto index = open(options);
  std::vector<IndexRecord> many;
  for (int i = 0; i < 10; ++i)
    many.push_back(record("D:\\f\\通知" + std::to_string(i) + ".txt", "x"));
  index->replace_machine({"m", 1, 10, "a"}, source_of(many));
  auto found = index->candidates(q({{"通知"}}));
  EXPECT_EQ(found.rows.size(), 3u);
  EXPECT_TRUE(found.truncated);
  CandidateQuery fewer = q({{"通知"}});
  fewer.max_rows = 2;
  EXPECT_EQ(index->candidates(fewer).rows.size(), 2u);
  fewer.max_rows = 100;  // never above the bound
  EXPECT_EQ(index->candidates(fewer).rows.size(), 3u);

  const netserver::QueryBounds bounds;
  const std::vector<CandidateQuery> rejected = {
      q(std::vector<std::vector<std::string>>(bounds.max_groups + 1, {"词"})),
      q({std::vector<std::string>(bounds.max_terms_per_group + 1, "词")}),
      q({{std::string(bounds.max_term_bytes + 1, 'a')}}),
      q({}, false, std::vector<std::string>(bounds.max_excluded + 1, "词")),
      q({}, false, {std::string(bounds.max_term_bytes + 1, 'a')}),
  };
  for (const CandidateQuery& query : rejected) {
    EXPECT_THROW(index->candidates(query), netserver::QueryRejected);
  }
  // At the bounds, accepted.
  EXPECT_NO_THROW(index->candidates(q(std::vector<std::vector<std::string>>(
      bounds.max_groups, std::vector<std::string>(bounds.max_terms_per_group,
                                                  std::string(bounds.max_term_bytes, 'a'))))));
}

// Searches running while a machine's rows are replaced over and over see one upload's rows or
// the other's, whole.
TEST_F(SearchIndexTest, ReadersNeverSeeAMix) {
  auto index = open();
  constexpr int ROWS = 1500;
  std::vector<IndexRecord> old_rows, new_rows;
  for (int i = 0; i < ROWS; ++i) {
    old_rows.push_back(record("D:\\旧\\资料" + std::to_string(i) + ".txt", "旧版 资料"));
    new_rows.push_back(record("D:\\新\\资料" + std::to_string(i) + ".txt", "新版 资料"));
  }
  index->replace_machine({"m", 1, ROWS, "old"}, source_of(old_rows));
  std::atomic<bool> done{false};
  std::atomic<int> mixed{0}, searches{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      CandidateQuery query = q({{"资料"}});
      query.max_rows = 20000;
      while (!done) {
        const auto found = index->candidates(query);
        std::size_t olds = 0;
        for (const auto& row : found.rows) olds += row.record.t == "旧版 资料";
        if (found.rows.size() != ROWS || (olds != 0 && olds != ROWS)) ++mixed;
        ++searches;
      }
    });
  }
  for (int round = 0; round < 12; ++round) {
    index->replace_machine({"m", round, ROWS, "r"}, source_of(round % 2 ? old_rows : new_rows));
  }
  // Whatever the machine's load, the readers get to run some searches before the end.
  while (searches < 20) std::this_thread::yield();
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(mixed, 0);
}

TEST_F(SearchIndexTest, ReopenKeepsWhatIsGoodAndRemakesTheRest) {
  {
    auto opening = netserver::open_sqlite_index(db_path());
    EXPECT_TRUE(opening.made_new);
    opening.index->replace_machine({"教务处", 100, 6, "a"}, source_of(OFFICE));
  }
  {
    auto opening = netserver::open_sqlite_index(db_path());
    EXPECT_FALSE(opening.made_new) << opening.reason;
    EXPECT_EQ(opening.index->candidates(q({{"通知"}})).rows.size(), 1u);
  }
  struct Damage {
    std::string label;
    std::function<void(const std::string& path)> apply;
  };
  const std::vector<Damage> damages = {
      {"not a database",
       [](const std::string& path) { std::ofstream(test_support::u8path(path)) << "garbage"; }},
      {"pages overwritten",
       [](const std::string& path) {
         std::fstream f(test_support::u8path(path),
                        std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(4096 + 100);
         const std::string junk(8192, '\x5a');
         f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
       }},
      {"truncated",
       [](const std::string& path) {
         std::filesystem::resize_file(test_support::u8path(path), 5000);
       }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.label);
    {
      auto opening = netserver::open_sqlite_index(db_path());
      opening.index->replace_machine({"教务处", 100, 6, "a"}, source_of(OFFICE));
    }
    damage.apply(db_path());
    auto opening = netserver::open_sqlite_index(db_path());
    EXPECT_TRUE(opening.made_new);
    EXPECT_FALSE(opening.reason.empty());
    EXPECT_TRUE(opening.index->machines().empty());
    EXPECT_EQ(opening.index->candidates(q({{"通知"}})).rows.size(), 0u);
  }
}

TEST(SearchIndexMatch, Expressions) {
  struct Case {
    CandidateQuery query;
    std::string positive, excluded;
  };
  const std::vector<Case> cases = {
      {q({{"教育"}}), "((\"教育\"))", ""},
      {q({{"13号"}}), "((\"13\" * AND \"号\" *))", ""},
      {q({{"合同", "协议"}, {"ht"}}), "((\"合同\") OR (\"协议\")) AND ((\"ht\" *))", ""},
      {q({{"a"}, {"b"}}, true), "((\"a\" *)) OR ((\"b\" *))", ""},
      {q({{"a\"b"}}), "((\"a\" * AND \"b\" *))", ""},
      {q({}, false, {"实验", "x-1", "局"}), "", "{n f} : (\"实验\" OR \"x-1\" OR \"局\" *)"},
      {q({{"局"}}), "((\"局\" *))", ""},
      {q({{"😀"}}, true), "", ""},
  };
  for (const Case& c : cases) {
    const auto match = netserver::match_expression(c.query);
    EXPECT_EQ(match.positive, c.positive);
    EXPECT_EQ(match.excluded, c.excluded);
  }
}

}  // namespace
