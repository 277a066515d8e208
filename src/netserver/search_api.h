// The search endpoints over the index: a reading the page made (see search_rules.h) and the
// dropdowns in, one page of the page's own results out; and the facets for the dropdowns.
//
// The index gives candidates and the page's rules decide over them, so an answer is the page's
// exactly when the candidates hold every row the rules would count. They may not, and the answer
// says "partial": true, when the index stopped at its row bound. Groups the index cannot look
// for constrain nothing, which widens the candidates and so may reach the bound: a pinyin
// spelling, and a word of one or two letters or digits, which the page mostly finds inside longer
// words. A longer Latin word found by the page inside a word ("port" in "report") is no candidate
// and is missed without a mark; see search_index.h.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "netserver/search_index.h"

namespace netserver {

struct SearchReply {
  int status = 200;
  std::string body;      // JSON text: {"ok", "msg"} on a refusal
  std::size_t hits = 0;  // the total, for the log
};

struct SearchLimits {
  std::chrono::milliseconds time_limit{5000};  // checked between the phases of one search
  std::int64_t max_page = 100000;
};

class SearchApi {
 public:
  explicit SearchApi(SearchLimits limits = {}) : limits_(limits) {}

  // The index to search from now on; until then every answer is 503.
  void ready(SearchIndex* index) { index_.store(index, std::memory_order_release); }

  // `query`: the request target's query: r (the reading's JSON text), machine, sort, page.
  SearchReply search(std::string_view query) const;
  SearchReply facets() const;

 private:
  SearchLimits limits_;
  std::atomic<SearchIndex*> index_{nullptr};
};

}  // namespace netserver
