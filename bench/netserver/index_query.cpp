// Times candidate queries on an index database that a server filled: each query several times,
// printing the rows found and the median and slowest milliseconds.
// Usage: index_query DATABASE [ROUNDS] -- TERM[,SYNONYM...] [TERM...] per argument group "|"
// e.g. index_query data/index.sqlite 5 通知 "|" 教育局 "|" 培训 方案
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "netserver/search_index.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DATABASE ROUNDS TERM... [| TERM...]\n", argv[0]);
    return 2;
  }
  const int rounds = std::max(1, std::atoi(argv[2]));
  std::vector<std::vector<std::string>> queries(1);
  for (int i = 3; i < argc; ++i) {
    if (std::string(argv[i]) == "|") {
      queries.emplace_back();
    } else {
      queries.back().push_back(argv[i]);
    }
  }
  auto opening = netserver::open_sqlite_index(argv[1]);
  if (opening.made_new) {
    std::fprintf(stderr, "no usable index at %s: %s\n", argv[1], opening.reason.c_str());
    return 1;
  }
  for (const auto& terms : queries) {
    netserver::CandidateQuery query;
    std::string shown;
    for (const std::string& term : terms) {
      query.groups.push_back({term});
      shown += (shown.empty() ? "" : " ") + term;
    }
    std::vector<double> ms;
    std::size_t rows = 0;
    bool truncated = false;
    for (int r = 0; r < rounds; ++r) {
      const auto start = std::chrono::steady_clock::now();
      const netserver::Candidates found = opening.index->candidates(query);
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
      rows = found.rows.size();
      truncated = found.truncated;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("  %-20s %6zu rows%s  median %7.1f ms  slowest %7.1f ms\n", shown.c_str(), rows,
                truncated ? "+" : " ", ms[ms.size() / 2], ms.back());
  }
  return 0;
}
