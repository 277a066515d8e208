#include "netserver/search_api.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "formats/page_payload.h"
#include "netserver/api.h"
#include "netserver/search_rules.h"
#include "page/collect.h"

namespace netserver {
namespace {

using json = nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

std::string text_of(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

SearchReply refused(int status, const std::string& msg) {
  return {status, text_of(json{{"ok", false}, {"msg", msg}}), 0};
}

// A word of one or two letters or digits: the page finds it anywhere in a name, mostly inside
// longer words, where the index (which finds a Latin word at the start of one) does not look.
bool mostly_inside_words(const std::string& word) {
  return word.size() < 3 && std::all_of(word.begin(), word.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
         });
}

// Every word of the group is one the index can look for, within its bound of one term; a group
// of any other word is left out of the candidate query (it then constrains nothing), never
// refused, since the page takes it.
bool findable(const std::vector<std::string>& words, const QueryBounds& bounds) {
  return words.size() <= bounds.max_terms_per_group &&
         std::all_of(words.begin(), words.end(), [&](const std::string& w) {
           return w.size() <= bounds.max_term_bytes && !mostly_inside_words(w);
         });
}

struct Plan {
  CandidateQuery query;
  bool every_group_kept = true;  // no group left out: a query of any group is then sound
};

// The candidate query of a reading: its groups less those the index cannot look for (a pinyin
// spelling matches characters the index knows nothing of), its exclusions, time, types and
// machine. Leaving a group out only widens the candidates; the rules narrow them again.
Plan plan_of(const search_rules::Reading& reading, const std::string& machine) {
  const QueryBounds bounds;
  Plan plan;
  CandidateQuery& q = plan.query;
  for (std::size_t i = 0; i < reading.groups.size(); ++i) {
    const bool spelt = i < reading.spelt.size() && reading.spelt[i].has_value();
    if (spelt || !findable(reading.groups[i], bounds) || q.groups.size() == bounds.max_groups) {
      plan.every_group_kept = false;
      continue;
    }
    q.groups.push_back(reading.groups[i]);
  }
  for (const std::string& word : reading.exclude) {
    if (word.size() <= bounds.max_term_bytes && q.excluded.size() < bounds.max_excluded) {
      q.excluded.push_back(word);
    }
  }
  if (!machine.empty()) q.machines.push_back(machine);
  for (const std::string& type : reading.types) {
    q.exts.push_back(type);
    if (type == page_payload::NO_EXT) q.exts.emplace_back();
  }
  if (reading.time) {
    // The rules take whole seconds m with first <= m <= last.
    q.modified_from = static_cast<std::int64_t>(std::ceil((*reading.time)[0]));
    q.modified_before = static_cast<std::int64_t>(std::floor((*reading.time)[1])) + 1;
  }
  return plan;
}

// The entries of the candidates in the page's payload order: machines by name, each one's rows
// in its manifest's order, as the index returns them.
std::vector<search_rules::Entry> entries_of(Candidates& candidates) {
  std::stable_sort(
      candidates.rows.begin(), candidates.rows.end(),
      [](const CandidateRow& a, const CandidateRow& b) { return a.machine < b.machine; });
  std::vector<search_rules::Entry> entries;
  entries.reserve(candidates.rows.size());
  offline::SnippetFiller filler;
  for (CandidateRow& row : candidates.rows) {
    offline::Record record;
    record.p = std::move(row.record.p);
    record.n = std::move(row.record.n);
    record.e = std::move(row.record.e);
    record.t = std::move(row.record.t);
    record.s = row.record.s;
    record.m = row.record.m;
    filler.fill(record);
    entries.push_back(search_rules::entry_of(record, row.machine, entries.size()));
  }
  return entries;
}

// Page 0 is taken, as the page takes it, for the nearest page; the rules put every page in range.
std::optional<std::int64_t> page_number(const std::optional<std::string>& text, std::int64_t max) {
  if (!text || text->empty()) return 1;
  std::int64_t page = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), page);
  if (error != std::errc() || end != text->data() + text->size() || page < 0 || page > max) {
    return std::nullopt;
  }
  return page;
}

}  // namespace

SearchReply SearchApi::search(std::string_view query) const {
  const auto started = SteadyClock::now();
  SearchIndex* index = index_.load(std::memory_order_acquire);
  if (!index) return refused(503, "索引还没有打开，请稍后再试。");
  const std::optional<std::string> text = query_parameter(query, "r");
  if (!text) return refused(400, "缺少查询（参数 r）。");
  const search_rules::ParsedReading parsed = search_rules::parse_reading(*text);
  if (!parsed.reading) return refused(400, parsed.error);
  const search_rules::Reading& reading = *parsed.reading;
  const std::optional<std::int64_t> page =
      page_number(query_parameter(query, "page"), limits_.max_page);
  if (!page) {
    return refused(400, "页码不对：应为不大于 " + std::to_string(limits_.max_page) + " 的整数。");
  }
  search_rules::Request request;
  request.machine = query_parameter(query, "machine").value_or("");
  request.sort = query_parameter(query, "sort").value_or("");
  request.page = *page;

  const auto too_slow = [&] { return SteadyClock::now() - started > limits_.time_limit; };
  const SearchReply cut_off =
      refused(503, "这次搜索超过 " + std::to_string(limits_.time_limit.count() / 1000) +
                       " 秒还没有完成，已停止：请加上更具体的词、类型或时间再试。");
  try {
    Plan plan = plan_of(reading, request.machine);
    Candidates candidates = index->candidates(plan.query);
    if (too_slow()) return cut_off;
    std::vector<search_rules::Entry> entries = entries_of(candidates);
    search_rules::Result result = search_rules::search(reading, request, entries);
    if (too_slow()) return cut_off;
    // No row holds every group: the page falls back to rows holding any, which the first
    // candidates (rows holding every group) do not include.
    if (!reading.groups.empty() && result.mode == search_rules::Mode::any) {
      if (plan.every_group_kept) {
        plan.query.any_group = true;
      } else {
        plan.query.groups.clear();  // a left-out group may be the one a row holds
      }
      candidates = index->candidates(plan.query);
      if (too_slow()) return cut_off;
      entries = entries_of(candidates);
      result = search_rules::search(reading, request, entries);
      if (too_slow()) return cut_off;
    }
    json items = json::array();
    for (const std::size_t i : result.items) {
      const search_rules::Entry& e = entries[i];
      items.push_back({{"mc", e.machine},
                       {"p", search_rules::shown_path(e)},
                       {"n", e.name},
                       {"e", e.ext},
                       {"s", e.size},
                       {"m", e.mtime},
                       {"t", e.snippet}});
    }
    const json answer = {{"ok", true},
                         {"mode", std::string(search_rules::mode_name(result.mode))},
                         {"total", result.total},
                         {"pages", result.pages},
                         {"page", result.page},
                         {"partial", candidates.truncated},
                         {"items", std::move(items)},
                         {"reading", json::parse(*text)}};
    return {200, text_of(answer), result.total};
  } catch (const QueryRejected& e) {
    return refused(400, e.what());
  }
}

SearchReply SearchApi::facets() const {
  SearchIndex* index = index_.load(std::memory_order_acquire);
  if (!index) return refused(503, "索引还没有打开，请稍后再试。");
  const Facets facets = index->facets({});
  json machines = json::array();
  for (const IndexedMachine& m : facets.machines) {
    machines.push_back({{"name", m.name}, {"uploaded_at", m.uploaded_at}, {"records", m.records}});
  }
  const auto counts = [](const std::vector<Count>& list) {
    json out = json::array();
    for (const Count& c : list) out.push_back({{"value", c.value}, {"count", c.count}});
    return out;
  };
  return {200,
          text_of(json{{"ok", true},
                       {"machines", std::move(machines)},
                       {"years", counts(facets.years)},
                       {"types", counts(facets.exts)}}),
          0};
}

}  // namespace netserver
