// Fills a PostgreSQL index directly (no uploads) with made-up office records and times
// candidate queries on it: the load time per machine, the rows and bytes of the tables, and the
// median and slowest milliseconds of each query.
// Usage: postgres_load CONNECTION MACHINES RECORDS_PER_MACHINE [ROUNDS]
// with the password in QL_PG_PASSWORD, e.g.
//   QL_PG_PASSWORD=pw postgres_load "host=127.0.0.1 port=5433 user=ql dbname=bench" 30 100000
// Machines already loaded with as many records are kept, so a run can be resumed or repeated
// to time queries only.
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "netserver/search_index_postgres.h"

namespace {

// The queries in main draw on these words, so removing one can turn a timed query into an empty
// one. Order and length matter as well: words are picked by index, so an edit changes what a
// machine number generates, while machines already loaded keep their old records.
const std::vector<std::string> WORDS = {
    "通知", "关于", "教育局", "学校", "工作", "总结", "计划", "方案", "培训", "会议",
    "纪要", "报告", "申请",   "审批", "合同", "采购", "预算", "决算", "安全", "检查",
    "教学", "课程", "考试",   "成绩", "学生", "教师", "家长", "活动", "评比", "表彰",
    "财务", "报销", "资产",   "设备", "维修", "基建", "招生", "毕业", "档案", "人事",
    "党建", "学习", "制度",   "规定", "办法", "实施", "细则", "年度", "季度", "月度",
    "统计", "调查", "问卷",   "名单", "汇总", "明细", "附件", "说明", "请示", "批复"};
// Record text puts a space after each of these but runs the Chinese words together, so two Latin
// words in a row stay apart.
const std::vector<std::string> LATIN = {"report", "draft", "final", "plan", "budget", "v2",
                                        "scan",   "copy",  "list",  "data", "form",   "notice"};
const std::vector<std::string> EXTS = {"docx", "doc", "xlsx", "pdf", "pptx", "txt", "wps"};

std::vector<netserver::IndexRecord> make_records(int machine, int count) {
  // The seed depends on the machine number alone (machine 0 gives 1, machine 1 gives 7920), so one
  // build makes the same records on every run and a larger count only extends the list. Adding or
  // moving a draw below changes everything generated after it.
  std::mt19937 random(static_cast<unsigned>(machine) * 7919u + 1);
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  std::vector<netserver::IndexRecord> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    netserver::IndexRecord r;
    // One year from 2015 to 2025 serves the contract-like number, the folder and the time, so they
    // agree within a record.
    const int year = 2015 + static_cast<int>(random() % 11);
    std::string name = pick(WORDS) + pick(WORDS);
    if (random() % 3 == 0) name += pick(WORDS);
    if (random() % 4 == 0) {
      // Adding 100000 keeps the tail at six digits, as in "HT2020483920". About one record in 44
      // (a quarter of the names, one year in eleven) carries the text that the "ht2020" query
      // looks for.
      name += "HT" + std::to_string(year) + std::to_string(100000 + random() % 900000);
    }
    if (random() % 5 == 0) name += "_" + pick(LATIN);
    r.e = pick(EXTS);
    r.n = name + "." + r.e;
    r.p = "D:\\" + pick(WORDS) + "\\" + std::to_string(year) + "\\" + pick(WORDS) + "\\" + r.n;
    const int words = 8 + static_cast<int>(random() % 24);
    for (int w = 0; w < words; ++w) {
      r.t += random() % 6 == 0 ? pick(LATIN) + " " : pick(WORDS);
      if (random() % 5 == 0) r.t += "，";
    }
    r.s = 1000 + static_cast<std::int64_t>(random() % 5000000);
    // Years count as 365 days here: 2017 adds 2 * 31536000 = 63072000 seconds to the base, and the
    // random part stays below one such year.
    r.m = 1420070400 + static_cast<std::int64_t>(year - 2015) * 31536000 +
          static_cast<std::int64_t>(random() % 31536000);
    out.push_back(std::move(r));
  }
  return out;
}

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void print_sizes(const std::string& connection, const char* password) {
  const std::string conninfo = connection + " password=" + password;
  PGconn* conn = PQconnectdb(conninfo.c_str());
  // The values are read back by column position, so the order of this SELECT must match the
  // PQgetvalue calls. A failed connection or a missing table gives a status other than
  // PGRES_TUPLES_OK; the sizes line is then left out and the run goes on.
  PGresult* r = PQexec(conn,
                       "SELECT (SELECT count(*) FROM ql_rows), pg_total_relation_size('ql_rows'), "
                       "pg_relation_size('ql_rows_tokens'), pg_total_relation_size('ql_tokens'), "
                       "pg_database_size(current_database())");
  if (PQresultStatus(r) == PGRES_TUPLES_OK) {
    const double rows = std::atof(PQgetvalue(r, 0, 0));
    std::printf(
        "rows %s; ql_rows with indexes %.0f MB (%.0f bytes/record), GIN %.0f MB, "
        "tokens table %.0f MB, database %.0f MB\n",
        PQgetvalue(r, 0, 0), std::atof(PQgetvalue(r, 0, 1)) / 1e6,
        std::atof(PQgetvalue(r, 0, 4)) / std::max(rows, 1.0), std::atof(PQgetvalue(r, 0, 2)) / 1e6,
        std::atof(PQgetvalue(r, 0, 3)) / 1e6, std::atof(PQgetvalue(r, 0, 4)) / 1e6);
  }
  // Both calls are needed on the failure path too: libpq wants PQfinish even for a connection that
  // never opened, and PQclear accepts null.
  PQclear(r);
  PQfinish(conn);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s CONNECTION MACHINES RECORDS_PER_MACHINE [ROUNDS]\n", argv[0]);
    return 2;
  }
  const char* password = std::getenv("QL_PG_PASSWORD");
  netserver::PostgresOptions options;
  options.connection = argv[1];
  options.password = password ? password : "";
  options.site = "bench";
  const int machines = std::atoi(argv[2]), per_machine = std::atoi(argv[3]);
  // At least one round keeps the sample lists non-empty, which the median and back() below rely
  // on.
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
  auto index = netserver::open_postgres_index(options);

  std::vector<netserver::IndexedMachine> loaded = index->machines();
  for (int m = 0; m < machines; ++m) {
    const std::string name = "machine" + std::to_string(1000 + m);
    // A machine with another record count is generated and loaded again in full. Machines numbered
    // beyond MACHINES from an earlier, larger run are not removed here.
    const bool done = std::any_of(loaded.begin(), loaded.end(), [&](const auto& machine) {
      return machine.name == name && machine.records == static_cast<std::uint64_t>(per_machine);
    });
    if (done) continue;
    // Generated before the clock starts, so the printed time covers the load alone.
    const auto records = make_records(m, per_machine);
    const auto start = std::chrono::steady_clock::now();
    index->replace_machine({name, 1700000000, 0, "bench"}, [&](const auto& each) {
      for (const auto& r : records) each(r);
    });
    std::printf("loaded %s: %d records in %.1f s\n", name.c_str(), per_machine,
                ms_since(start) / 1000);
    // Without the flush, progress would sit in the buffer when the output goes to a pipe or file.
    std::fflush(stdout);
  }
  print_sizes(options.connection, options.password.c_str());

  // Nesting is query, group, term: {{"合同"}, {"采购"}} has two groups, {{"方案", "计划"}} one group of
  // two terms. Some terms are whole list words, "会议纪要" spans two neighbouring ones, "draf" and "细"
  // are parts of words, and the last cannot occur in the generated text.
  const std::vector<std::vector<std::vector<std::string>>> queries = {{{"通知"}},
                                                                      {{"教育局"}},
                                                                      {{"会议纪要"}},
                                                                      {{"合同"}, {"采购"}},
                                                                      {{"工作"}, {"总结"}},
                                                                      {{"ht2020"}},
                                                                      {{"report"}},
                                                                      {{"v2"}},
                                                                      {{"方案", "计划"}},
                                                                      {{"安全检查"}},
                                                                      {{"培训"}, {"2023"}},
                                                                      {{"档案人事"}},
                                                                      {{"draf"}},
                                                                      {{"表彰"}, {"学生"}},
                                                                      {{"细"}},
                                                                      {{"不存在的词"}}};
  std::vector<double> all;
  for (const auto& groups : queries) {
    netserver::CandidateQuery query;
    query.groups = groups;
    std::string shown;
    for (const auto& group : groups) {
      for (const auto& term : group) shown += (shown.empty() ? "" : " ") + term;
    }
    std::vector<double> ms;
    std::size_t rows = 0;
    bool truncated = false;
    for (int r = 0; r < rounds; ++r) {
      const auto start = std::chrono::steady_clock::now();
      const netserver::Candidates found = index->candidates(query);
      // The time is taken while `found` is still alive, so freeing the rows is not counted.
      ms.push_back(ms_since(start));
      rows = found.rows.size();
      truncated = found.truncated;
    }
    // Sorting puts the slowest last and the median at size / 2, the upper of the two middle values
    // for an even count: with 4 rounds, the third smallest.
    std::sort(ms.begin(), ms.end());
    all.insert(all.end(), ms.begin(), ms.end());
    std::printf("  %-20s %6zu rows%s  median %7.1f ms  slowest %7.1f ms\n", shown.c_str(), rows,
                truncated ? "+" : " ", ms[ms.size() / 2], ms.back());
  }
  // Pools single rounds, not medians per query: 16 queries at 5 rounds give 80 samples, and the
  // 41st smallest is printed.
  std::sort(all.begin(), all.end());
  std::printf("all queries: median %.1f ms, slowest %.1f ms\n", all[all.size() / 2], all.back());
  // Measured once, after the queries, so it has no median and may profit from what they left
  // cached.
  const auto start = std::chrono::steady_clock::now();
  const netserver::Facets facets = index->facets({});
  std::printf("facets: %zu machines, %zu years, %zu types in %.1f ms\n", facets.machines.size(),
              facets.years.size(), facets.exts.size(), ms_since(start));
  return 0;
}
