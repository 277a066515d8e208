// The same cases for every backend of the index: SQLite always, PostgreSQL where the build has
// it, on a server this test run starts itself.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "index_test_records.h"
#include "netserver/search_index.h"
#include "platform/platform.h"
#include "temp_dir.h"
#ifdef QL_POSTGRES
#include "netserver/search_index_postgres.h"
#include "postgres_cluster.h"
#endif

namespace {

using netserver::CandidateQuery;
using netserver::IndexedMachine;
using netserver::IndexRecord;
using netserver::QueryBounds;
using test_support::TempDir;
using namespace index_test;

#ifdef QL_POSTGRES
// One server for the whole run, started by the first test that needs it.
class PostgresEnvironment : public ::testing::Environment {
 public:
  // Lets the tests reach the environment. GoogleTest owns the object once it is registered, so
  // nothing here deletes it.
  static PostgresEnvironment* instance;
  // Tries to start the server once and remembers the outcome. After a failure each later test gets
  // null and the same reason at once, rather than waiting for another attempt.
  test_support::PostgresCluster* cluster(std::string& why_not) {
    if (!tried_) {
      tried_ = true;
      if (const auto bin = test_support::PostgresCluster::find_binaries()) {
        cluster_ = test_support::PostgresCluster::start(*bin, error_);
      } else {
        error_ = "no PostgreSQL programs (initdb, pg_ctl) in /usr/lib/postgresql/*/bin or PATH";
      }
    }
    why_not = error_;
    return cluster_.get();
  }
  // Gives only a name, t1, t2 and so on; the caller still has to create the database. Fresh names
  // keep the tests from seeing each other's rows on the shared server.
  std::string new_database() { return "t" + std::to_string(++databases_); }
  // Releases the cluster when the last test is over, rather than leaving it to the destruction of
  // global objects.
  void TearDown() override { cluster_.reset(); }

 private:
  bool tried_ = false;
  std::string error_;
  std::unique_ptr<test_support::PostgresCluster> cluster_;
  int databases_ = 0;
};
// Registered while globals are initialised, because GoogleTest wants environments added before
// RUN_ALL_TESTS.
PostgresEnvironment* PostgresEnvironment::instance =
    static_cast<PostgresEnvironment*>(::testing::AddGlobalTestEnvironment(new PostgresEnvironment));

// The server, or the test skipped (failed where QL_REQUIRE_POSTGRES=1 says it must run).
#define QL_NEED_POSTGRES(cluster_var)                                                           \
  std::string why_not;                                                                          \
  test_support::PostgresCluster* cluster_var = PostgresEnvironment::instance->cluster(why_not); \
  if (!cluster_var) {                                                                           \
    const char* required = std::getenv("QL_REQUIRE_POSTGRES");                                  \
    if (required && std::string(required) == "1") FAIL() << "PostgreSQL needed: " << why_not;   \
    GTEST_SKIP() << "PostgreSQL tests skipped: " << why_not;                                    \
  }

// Options for one site in the given database. Calls with the same database but another site give
// servers that share tables.
netserver::PostgresOptions postgres_options(const test_support::PostgresCluster& cluster,
                                            const std::string& database, std::string site) {
  netserver::PostgresOptions options;
  options.connection = cluster.connection(database);
  options.password = test_support::PostgresCluster::PASSWORD;
  options.site = std::move(site);
  return options;
}
#endif

// Runs each TEST_P once per backend, with storage of its own for each test: a new database for
// PostgreSQL, a file in a new folder for SQLite. Tests get their index from `open` and need not
// know which backend it is.
class SearchIndexBackend : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
#ifdef QL_POSTGRES
    if (GetParam() == "postgresql") {
      // The macro may return from the function it stands in, so it fits only functions that return
      // void. A skip or fatal failure in SetUp also keeps the test body from running, so `open`
      // can use `cluster_` without a null check.
      QL_NEED_POSTGRES(cluster);
      cluster_ = cluster;
      database_ = PostgresEnvironment::instance->new_database();
      // An empty string means success; otherwise the text of the error shows in the failure.
      ASSERT_EQ(cluster_->create_database(database_), "");
    }
#endif
  }

  // Opens the index on this test's storage. The bounds belong to the opened index and cap every
  // query made through it.
  std::unique_ptr<netserver::SearchIndex> open(QueryBounds bounds = {}) {
#ifdef QL_POSTGRES
    if (GetParam() == "postgresql") {
      netserver::PostgresOptions options = postgres_options(*cluster_, database_, "一中");
      options.bounds = bounds;
      return netserver::open_postgres_index(options);
    }
#endif
    netserver::SqliteOptions options;
    options.bounds = bounds;
    return netserver::open_sqlite_index(test_support::text_of(dir_.path() / "index.db"), options)
        .index;
  }

  // The index is a local of the test body and so is destroyed before this member, which means the
  // folder outlives the database file opened in it.
  TempDir dir_{"ql_backend_"};
#ifdef QL_POSTGRES
  test_support::PostgresCluster* cluster_ = nullptr;
  std::string database_;
#endif
};

TEST_P(SearchIndexBackend, CandidateQueries) {
  auto index = open();
  index->replace_machine({"教务处", 100, 6, "a"}, source_of(OFFICE));
  index->replace_machine({"实验室", 200, 2, "b"}, source_of(LAB));
  // Rows are named as machine, colon, path, the form that `paths` returns. The machine is needed
  // because two machines may hold the same path.
  const std::string notice = "教务处:" + OFFICE[0].p, contract = "教务处:" + OFFICE[1].p,
                    summary = "教务处:" + OFFICE[2].p, timetable = "教务处:" + OFFICE[3].p,
                    report = "教务处:" + OFFICE[4].p, quote = "教务处:" + OFFICE[5].p,
                    plan = "实验室:" + LAB[0].p, data = "实验室:" + LAB[1].p;
  struct Case {
    std::string label;
    CandidateQuery query;
    std::set<std::string> expected;
  };
  // Candidates may be too many but must not be too few, as the caller still checks them. So a row
  // whose excluded word stands only in its snippet stays, and a group with one alternative that
  // cannot be indexed constrains nothing: an emoji or 合同 on 实验室 gives both of its rows, though
  // neither would need to hold 合同. Terms match from the start of a token, so `quart` finds the
  // report and `port` does not. 教局 finds nothing, since in 教育局 the two characters are not side by
  // side.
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
    // None of these queries comes near the row bound, so a set flag here would be a false alarm to
    // the user.
    EXPECT_FALSE(found.truncated);
  }
  // An exclusion of two runs is not exact in the index, so it is left to the caller.
  const auto found = index->candidates(q({{"合同"}}, false, {"HT2024合同"}));
  // HT2024合同 joins a code and Chinese characters. The index hands it back by name and keeps the
  // contract row; a caller that ignored this list would show rows the user had excluded.
  EXPECT_EQ(found.unapplied_exclusions, std::vector<std::string>{"HT2024合同"});
  EXPECT_EQ(paths(found), std::set<std::string>{contract});
}

TEST_P(SearchIndexBackend, ReplaceRemoveAndFacets) {
  auto index = open();
  index->replace_machine({"教务处", 100, 6, "a"}, source_of(OFFICE));
  index->replace_machine({"实验室", 200, 2, "b"}, source_of(LAB));
  // The second upload's rows replace the first's entirely.
  const std::vector<IndexRecord> smaller = {record("D:\\新\\工作计划.docx", "计划", JAN_2023)};
  index->replace_machine({"教务处", 300, 1, "c"}, source_of(smaller));
  EXPECT_EQ(paths(index->candidates(q({{"通知"}}))), std::set<std::string>{});
  EXPECT_EQ(paths(index->candidates(q({{"计划"}}))),
            std::set<std::string>{"教务处:" + smaller[0].p});
  // The vector is compared in order, so the order of the machines is part of what is promised. The
  // new time, count and source replace the old ones together with the rows.
  EXPECT_EQ(index->machines(),
            (std::vector<IndexedMachine>{{"实验室", 200, 2, "b"}, {"教务处", 300, 1, "c"}}));

  // The year of a row depends on the local time zone, so the expected text is computed the same
  // way and not written out.
  const std::string year_2023 = platform::local_time_text(JAN_2023).substr(0, 4);
  const std::string year_2024 = platform::local_time_text(JUN_2024).substr(0, 4);
  netserver::Facets all = index->facets({});
  EXPECT_EQ(all.machines.size(), 2u);
  // Years come newest first, not by count: 2024 has one row and still precedes 2023 with two.
  EXPECT_EQ(all.years, (std::vector<netserver::Count>{{year_2024, 1}, {year_2023, 2}}));
  // Extensions come by count, the largest first: one docx on each machine makes 2, against a
  // single csv. With equal counts, as for the laboratory below, csv comes before docx.
  EXPECT_EQ(all.exts, (std::vector<netserver::Count>{{"docx", 2}, {"csv", 1}}));
  netserver::Facets lab = index->facets({"实验室"});
  EXPECT_EQ(lab.exts, (std::vector<netserver::Count>{{"csv", 1}, {"docx", 1}}));
  // The filter narrows the counts of extensions but not the list of machines, so a user who has
  // picked one machine can still pick another.
  EXPECT_EQ(lab.machines.size(), 2u);

  index->remove_machine("实验室");
  EXPECT_EQ(index->machines(), (std::vector<IndexedMachine>{{"教务处", 300, 1, "c"}}));
  EXPECT_EQ(paths(index->candidates(q({{"实验"}}))), std::set<std::string>{});
  EXPECT_EQ(index->facets({}).exts, (std::vector<netserver::Count>{{"docx", 1}}));
}

// A failure part-way through an upload's records leaves the rows it would have replaced.
TEST_P(SearchIndexBackend, FailedReplaceKeepsOldRows) {
  auto index = open();
  index->replace_machine({"教务处", 100, 6, "a"}, source_of(OFFICE));
  EXPECT_THROW(index->replace_machine({"教务处", 200, 9, "b"},
                                      [](const auto& each) {
                                        // One record is handed over before the throw, so the
                                        // replacement has already begun when it fails and the
                                        // backend must undo it.
                                        each(record("D:\\半\\一半.txt", "一半"));
                                        throw std::runtime_error("read failed");
                                      }),
               std::runtime_error);
  EXPECT_EQ(index->candidates(q({{"通知"}})).rows.size(), 1u);
  EXPECT_EQ(index->candidates(q({{"一半"}})).rows.size(), 0u);
  // The machine's entry must stay along with its rows. Were it already "b", the index would claim
  // to hold an upload that it does not.
  EXPECT_EQ(index->machines().front().source, "a");
}

// An upload of many thousand records, in the order sent and each under its own tokens; one
// that fails after thousands of records keeps the old rows whole.
TEST_P(SearchIndexBackend, LargeUploadsKeepOrderAndFailWhole) {
  auto index = open();
  std::vector<IndexRecord> rows;
  // Odd rows carry 通知 and even ones 会议 in the snippet, so a row stored under its neighbour's
  // tokens or text shows up in the checks below.
  for (int i = 0; i < 10000; ++i) {
    rows.push_back(record("D:\\卷" + std::to_string(i % 10) + "\\hz" + std::to_string(i) + "-a.txt",
                          i % 2 ? "通知" : "会议"));
  }
  index->replace_machine({"m", 1, rows.size(), "a"}, source_of(rows));
  const netserver::Candidates all = index->candidates(q({{"hz"}}));
  // Needs the default row bound to be at least 10000; a lower one would cut the result and fail
  // here, not in the order check that follows.
  ASSERT_EQ(all.rows.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(all.rows[i].record.p, rows[i].p) << i;
  // Looks up single rows at the start, at the end and in between. Each must come back alone, with
  // its own path and its own snippet.
  for (const int i : {0, 2047, 2048, 6001, 9999}) {
    const netserver::Candidates found = index->candidates(q({{"hz" + std::to_string(i) + "-a"}}));
    ASSERT_EQ(found.rows.size(), 1u) << i;
    EXPECT_EQ(found.rows[0].record.p, rows[i].p);
    EXPECT_EQ(found.rows[0].record.t, rows[i].t);
  }
  const netserver::Candidates notices = index->candidates(q({{"通知"}}));
  ASSERT_EQ(notices.rows.size(), 5000u);
  for (std::size_t i = 0; i < notices.rows.size(); ++i) {
    // Only odd records hold the word, so match i is record 2i + 1: the first is record 1 and the
    // last, i = 4999, is record 9999.
    ASSERT_EQ(notices.rows[i].record.p, rows[2 * i + 1].p) << i;
  }

  EXPECT_THROW(index->replace_machine({"m", 2, 0, "b"},
                                      [](const auto& each) {
                                        // 9000 records are taken before the failure, so a backend
                                        // that writes in batches and keeps the finished ones would
                                        // leave some behind. The search for 新, which is in each
                                        // new folder name and in no old one, would find them.
                                        for (int i = 0; i < 9000; ++i) {
                                          each(record("D:\\新\\x" + std::to_string(i) + ".txt", ""));
                                        }
                                        throw std::runtime_error("read failed");
                                      }),
               std::runtime_error);
  EXPECT_EQ(index->candidates(q({{"hz"}})).rows.size(), rows.size());
  EXPECT_EQ(index->candidates(q({{"新"}})).rows.size(), 0u);
  EXPECT_EQ(index->machines().front().source, "a");
}

TEST_P(SearchIndexBackend, Bounds) {
  netserver::QueryBounds small;
  small.max_rows = 3;
  auto index = open(small);
  std::vector<IndexRecord> many;
  for (int i = 0; i < 10; ++i)
    many.push_back(record("D:\\f\\通知" + std::to_string(i) + ".txt", "x"));
  index->replace_machine({"m", 1, 10, "a"}, source_of(many));
  auto found = index->candidates(q({{"通知"}}));
  EXPECT_EQ(found.rows.size(), 3u);
  // Tells the caller that 3 of the 10 matches are not the whole answer.
  EXPECT_TRUE(found.truncated);
  // The smaller limit wins: a query asking for 2 gets 2, and one asking for 100 gets the index's
  // 3.
  CandidateQuery fewer = q({{"通知"}});
  fewer.max_rows = 2;
  EXPECT_EQ(index->candidates(fewer).rows.size(), 2u);
  fewer.max_rows = 100;  // never above the bound
  EXPECT_EQ(index->candidates(fewer).rows.size(), 3u);

  // Read for the default limits. They hold for this index too, because `small` differs from the
  // defaults only in its row bound.
  const netserver::QueryBounds bounds;
  // Each query goes one past a single limit, in turn groups, terms in a group, bytes of a term,
  // excluded terms and bytes of an excluded term. They are refused with an exception and not cut
  // short, since a shortened query would answer a different question.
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
TEST_P(SearchIndexBackend, ReadersNeverSeeAMix) {
  // Two threads search while this one replaces the rows twelve times. The two uploads have equally
  // many rows and share the word 资料, so the same query matches all rows of either, and only the
  // snippet tells which upload a row came from.
  auto index = open();
  constexpr int ROWS = 1500;
  std::vector<IndexRecord> old_rows, new_rows;
  for (int i = 0; i < ROWS; ++i) {
    old_rows.push_back(record("D:\\旧\\资料" + std::to_string(i) + ".txt", "旧版 资料"));
    new_rows.push_back(record("D:\\新\\资料" + std::to_string(i) + ".txt", "新版 资料"));
  }
  index->replace_machine({"m", 1, ROWS, "old"}, source_of(old_rows));
  // Atomics, as they are shared between threads without a lock. The readers only count what they
  // see; the verdict is left to the main thread.
  std::atomic<bool> done{false};
  std::atomic<int> mixed{0}, searches{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      CandidateQuery query = q({{"资料"}});
      // Well above the 1500 rows, so that a result cut by the limit cannot be mistaken for a torn
      // one.
      query.max_rows = 20000;
      while (!done) {
        const auto found = index->candidates(query);
        std::size_t olds = 0;
        for (const auto& row : found.rows) olds += row.record.t == "旧版 资料";
        // A whole view has exactly 1500 rows, all old or all new. A wrong total shows a half-done
        // delete or insert, and any number of old rows between 0 and 1500 shows a mix.
        if (found.rows.size() != ROWS || (olds != 0 && olds != ROWS)) ++mixed;
        ++searches;
      }
    });
  }
  // Round 0 writes the new rows over the old ones, and from then on the two alternate, so each
  // round really changes what the readers can see.
  for (int round = 0; round < 12; ++round) {
    index->replace_machine({"m", round, ROWS, "r"}, source_of(round % 2 ? old_rows : new_rows));
  }
  // Whatever the machine's load, the readers get to run some searches before the end.
  while (searches < 20) std::this_thread::yield();
  done = true;
  // The threads use the index and the counters by reference, so they must end before these go out
  // of scope. After the join, `mixed` is final.
  for (auto& t : readers) t.join();
  EXPECT_EQ(mixed, 0);
}

// A prefix that thousands of tokens start with is found whichever way the backend looks it up.
TEST_P(SearchIndexBackend, PrefixOfManyTokens) {
  auto index = open();
  std::vector<IndexRecord> many;
  // Gives 3000 different tokens, w0x to w2999x, that all begin with `w`. An expansion of the
  // prefix that stops at some number of tokens would lose rows without an error.
  for (int i = 0; i < 3000; ++i) {
    many.push_back(record("D:\\编号\\w" + std::to_string(i) + "x.txt", "编号"));
  }
  // Holds a `w`, but not at the start of its token. It must stay out, so the count below is 3000
  // and not 3001.
  many.push_back(record("D:\\编号\\aw1.txt", "编号"));
  index->replace_machine({"m", 1, many.size(), "a"}, source_of(many));
  CandidateQuery all = q({{"w"}});
  EXPECT_EQ(index->candidates(all).rows.size(), 3000u);
  EXPECT_EQ(index->candidates(q({{"w2999"}})).rows.size(), 1u);
  EXPECT_EQ(index->candidates(q({{"w2999x"}})).rows.size(), 1u);
  // A term longer than the token matches nothing: the prefix rule works in one direction only.
  EXPECT_EQ(index->candidates(q({{"w2999xy"}})).rows.size(), 0u);
  // A name's part is no whole token to exclude; the name is.
  EXPECT_EQ(index->candidates(q({{"w"}}, false, {"w12x"})).rows.size(), 3000u);
  // Excluding by the mere part w12x would drop rows the user did not name, so all 3000 stay above;
  // the full name w12x.txt takes out exactly one.
  EXPECT_EQ(index->candidates(q({{"w"}}, false, {"w12x.txt"})).rows.size(), 2999u);
}

// The caller ranks alike rows by their place in the manifest, so each machine's candidates must
// come in record order, whatever order names, times or the index's own storage would give.
TEST_P(SearchIndexBackend, EachMachinesRowsComeInRecordOrder) {
  auto index = open();
  std::vector<IndexRecord> rows;
  for (int i = 0; i < 200; ++i) {
    // Names run against record order, and every seventh holds the term only in its folder.
    const std::string name = "通知" + std::to_string((i * 37) % 200) + ".docx";
    rows.push_back(record(i % 7 ? "D:\\公文\\" + name : "D:\\通知\\x" + name, ""));
  }
  index->replace_machine({"甲", 1, rows.size(), "a"}, source_of(rows));
  index->replace_machine({"乙", 2, rows.size(), "b"}, source_of(rows));
  // In the second query the two alternatives both match each row. Each row must still come once
  // and in its place, not once per alternative or grouped by alternative.
  for (const CandidateQuery& query : {q({{"通知"}}), q({{"通知", "docx"}}, true)}) {
    // Rows are split by machine before the check, because the order is promised only within one
    // machine; how the two are interleaved is left open.
    std::map<std::string, std::vector<std::string>> seen;
    for (const netserver::CandidateRow& row : index->candidates(query).rows) {
      seen[row.machine].push_back(row.record.p);
    }
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& [machine, paths] : seen) {
      ASSERT_EQ(paths.size(), rows.size()) << machine;
      for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(paths[i], rows[i].p) << machine << i;
    }
  }
}

// The names serve as test parameters and are compared as text in the fixture. One that the fixture
// does not know would quietly run on SQLite.
std::vector<std::string> backends() {
  std::vector<std::string> out = {"sqlite"};
#ifdef QL_POSTGRES
  out.push_back("postgresql");
#endif
  return out;
}

// Uses the backend's name as the end of the test's name, so a failure shows its engine. GoogleTest
// accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Engines, SearchIndexBackend, ::testing::ValuesIn(backends()),
                         [](const auto& info) { return info.param; });

#ifdef QL_POSTGRES
// Servers of several schools in one database: each writes and by default searches its own
// machines; one that searches every site sees them all, named by site.
TEST(PostgresIndex, SitesShareOneDatabase) {
  QL_NEED_POSTGRES(cluster);
  const std::string database = PostgresEnvironment::instance->new_database();
  ASSERT_EQ(cluster->create_database(database), "");
  // Three indexes are open on one database at the same time, so opening a later one must leave the
  // tables of the earlier ones as they are.
  auto first = netserver::open_postgres_index(postgres_options(*cluster, database, "一中"));
  auto second = netserver::open_postgres_index(postgres_options(*cluster, database, "二中"));
  netserver::PostgresOptions district_options = postgres_options(*cluster, database, "教育局");
  district_options.all_sites = true;
  auto district = netserver::open_postgres_index(district_options);

  // Both sites use the same machine name on purpose. If the site were not part of the key, the
  // second call would replace the rows of the first.
  first->replace_machine({"教务处", 100, 6, "a"}, source_of(OFFICE));
  second->replace_machine({"教务处", 200, 2, "b"}, source_of(LAB));
  EXPECT_EQ(first->machines(), (std::vector<IndexedMachine>{{"教务处", 100, 6, "a"}}));
  EXPECT_EQ(second->machines(), (std::vector<IndexedMachine>{{"教务处", 200, 2, "b"}}));
  EXPECT_TRUE(district->machines().empty());  // it writes no machines of its own

  EXPECT_EQ(paths(first->candidates(q({{"教育"}}))),
            (std::set<std::string>{"教务处:" + OFFICE[0].p, "教务处:" + OFFICE[3].p}));
  EXPECT_EQ(paths(second->candidates(q({{"教育"}}))),
            (std::set<std::string>{"教务处:" + LAB[0].p}));
  // With all sites searched, the site and a slash go before the machine's name, as two machines
  // called 教务处 could not be told apart otherwise.
  EXPECT_EQ(paths(district->candidates(q({{"教育"}}))),
            (std::set<std::string>{"一中/教务处:" + OFFICE[0].p, "一中/教务处:" + OFFICE[3].p,
                                   "二中/教务处:" + LAB[0].p}));
  EXPECT_EQ(paths(district->candidates(q({{"教育"}}, false, {}, {"二中/教务处"}))),
            (std::set<std::string>{"二中/教务处:" + LAB[0].p}));
  // A machine name of one site is no name across sites.
  EXPECT_TRUE(district->candidates(q({{"教育"}}, false, {}, {"教务处"})).rows.empty());

  // As on a single site, the filter limits the extension counts to the second school's two files,
  // while both machines stay in the list.
  const netserver::Facets facets = district->facets({"二中/教务处"});
  EXPECT_EQ(facets.machines, (std::vector<IndexedMachine>{{"一中/教务处", 100, 6, "a"},
                                                          {"二中/教务处", 200, 2, "b"}}));
  EXPECT_EQ(facets.exts, (std::vector<netserver::Count>{{"csv", 1}, {"docx", 1}}));
  EXPECT_EQ(first->facets({}).machines.size(), 1u);

  // Removing a machine of one site leaves the same name of another.
  first->remove_machine("教务处");
  EXPECT_TRUE(first->machines().empty());
  EXPECT_EQ(second->machines().size(), 1u);
  // Three rows matched before. The two of the first site are gone and the one of the second
  // remains, seen here through a connection that did not make the removal.
  EXPECT_EQ(district->candidates(q({{"教育"}})).rows.size(), 1u);
}

// A connection that fails says so in Chinese, and never shows the password it was given.
TEST(PostgresIndex, FailedConnectionsAreExplained) {
  QL_NEED_POSTGRES(cluster);
  struct Case {
    std::string label, connection, password;
  };
  // An unusual text, so that finding it in a message can only mean that the password was copied
  // there, not that a common word happened to match.
  const std::string wrong_password = "wrong-口令-12345";
  // The cases fail at different stages: reading the connection string, reaching the port, logging
  // in and choosing the database. The common opening of the message must hold for all of them. The
  // timeout keeps the case with no listener from waiting long.
  const std::vector<Case> cases = {
      {"wrong password", cluster->connection("postgres"), wrong_password},
      {"no password", cluster->connection("postgres"), ""},
      {"no such database", cluster->connection("no_such_db"),
       test_support::PostgresCluster::PASSWORD},
      {"nothing listening", "host=127.0.0.1 port=1 dbname=x connect_timeout=5",
       test_support::PostgresCluster::PASSWORD},
      {"not a connection string", "host=127.0.0.1 port", wrong_password},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    netserver::PostgresOptions options;
    options.connection = c.connection;
    options.password = c.password;
    options.site = "一中";
    try {
      netserver::open_postgres_index(options);
      // Reached only if no exception came; without this line a connection that wrongly succeeds
      // would pass unnoticed.
      ADD_FAILURE() << "connected";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("连不上 PostgreSQL 索引数据库"), std::string::npos) << message;
      EXPECT_EQ(message.find(wrong_password), std::string::npos) << message;
      // The real password is searched for in every case, as it may also appear when the login was
      // right and only the database was wrong.
      EXPECT_EQ(message.find(test_support::PostgresCluster::PASSWORD), std::string::npos);
    }
  }
}

// A database whose tables are of another layout has them made anew, empty.
TEST(PostgresIndex, OtherLayoutIsMadeAnew) {
  QL_NEED_POSTGRES(cluster);
  const std::string database = PostgresEnvironment::instance->new_database();
  ASSERT_EQ(cluster->create_database(database), "");
  const netserver::PostgresOptions options = postgres_options(*cluster, database, "一中");
  // The index is a temporary that is gone at the end of the statement, so what the next open finds
  // can only come from the database.
  netserver::open_postgres_index(options)->replace_machine({"教务处", 100, 6, "a"},
                                                           source_of(OFFICE));
  // The counterpart to the rebuild below: with the layout unchanged, opening again must not empty
  // the tables.
  EXPECT_EQ(netserver::open_postgres_index(options)->machines().size(), 1u);  // kept
  PGconn* conn = PQconnectdb((options.connection + " password=" + options.password).c_str());
  ASSERT_EQ(PQstatus(conn), CONNECTION_OK);
  // Goes past the index and changes the stored layout mark directly. Had the update not taken
  // effect, the old machine would still be listed below and the test would fail there.
  PQclear(PQexec(conn, "UPDATE ql_meta SET value = '0' WHERE key = 'layout'"));
  PQfinish(conn);
  auto index = netserver::open_postgres_index(options);
  EXPECT_TRUE(index->machines().empty());
  EXPECT_TRUE(index->candidates(q({{"通知"}})).rows.empty());
  // The new tables must also be usable: the same upload goes in again and is found, which is how
  // an emptied index is filled anew.
  index->replace_machine({"教务处", 100, 6, "a"}, source_of(OFFICE));
  EXPECT_EQ(index->candidates(q({{"通知"}})).rows.size(), 1u);
}
#endif

}  // namespace
