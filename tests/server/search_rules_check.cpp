// Answers searches by the server's search rules over the manifests the page builder would read,
// so that a test can hold the answers against the page's own.
//
// Usage: search_rules_check OWN_MANIFEST INBOX_DIR [--time RUNS] < searches
// Each line of input is one search: {"reading": "<the text of the page's reading>", "machine": "",
// "sort": "", "page": 1}. Each line of output is its answer: {"mode", "total", "pages", "page",
// "items": [[machine, path, name, ext, size, mtime, snippet], ...]}, or {"error": message}.
// With --time (for bench/netserver/search_rules_bench.mjs) the answer carries "ms", the median of
// RUNS searches over every entry, and "baseline_ms", the median of as many bare passes that
// lower-case each entry's texts and look for the first word in them.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "netserver/search_rules.h"
#include "page/collect.h"

namespace {

using json = nlohmann::json;

std::vector<search_rules::Entry> read_entries(const std::string& own, const std::string& inbox) {
  std::vector<search_rules::Entry> entries;
  for (const offline::KeptManifest& manifest :
       offline::kept_manifests(offline::collect_manifests(inbox, own))) {
    offline::for_each_record(manifest.path, [&](offline::Record& record) {
      entries.push_back(search_rules::entry_of(record, manifest.machine, entries.size()));
    });
  }
  return entries;
}

template <typename Work>
double median_ms(int runs, Work work) {
  std::vector<double> times;
  for (int k = 0; k < runs; ++k) {
    const auto started = std::chrono::steady_clock::now();
    work();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// What a search costs at least: each entry's texts lower-cased and searched once.
std::size_t bare_pass(const std::vector<search_rules::Entry>& entries, const std::string& word) {
  std::size_t found = 0;
  for (const search_rules::Entry& e : entries) {
    const std::string n = unicode::lower(e.name), d = unicode::lower(e.folder);
    const std::string t = unicode::lower(e.snippet);
    if (n.find(word) != std::string::npos || d.find(word) != std::string::npos ||
        t.find(word) != std::string::npos) {
      ++found;
    }
  }
  return found;
}

json answer(const json& search, const std::vector<search_rules::Entry>& entries, int runs) {
  const search_rules::ParsedReading parsed =
      search_rules::parse_reading(search.at("reading").get<std::string>());
  if (!parsed.reading) return {{"error", parsed.error}};
  search_rules::Request request;
  request.machine = search.value("machine", "");
  request.sort = search.value("sort", "");
  request.page = search.value("page", 1);
  const search_rules::Result result = search_rules::search(*parsed.reading, request, entries);
  json items = json::array();
  for (const std::size_t i : result.items) {
    const search_rules::Entry& e = entries[i];
    items.push_back(
        {e.machine, search_rules::shown_path(e), e.name, e.ext, e.size, e.mtime, e.snippet});
  }
  json out = {{"mode", search_rules::mode_name(result.mode)},
              {"total", result.total},
              {"pages", result.pages},
              {"page", result.page},
              {"items", items}};
  if (runs > 0) {
    out["ms"] = median_ms(runs, [&] { search_rules::search(*parsed.reading, request, entries); });
    const auto& groups = parsed.reading->groups;
    const std::string word = groups.empty() ? "" : unicode::lower(groups[0][0]);
    out["baseline_ms"] = median_ms(runs, [&] { bare_pass(entries, word); });
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc == 5 && std::string(argv[3]) == "--time" ? std::atoi(argv[4]) : 0;
  if ((argc != 3 && runs <= 0)) {
    std::cerr << "usage: search_rules_check OWN_MANIFEST INBOX_DIR [--time RUNS] < searches\n";
    return 2;
  }
  try {
    const std::vector<search_rules::Entry> entries = read_entries(argv[1], argv[2]);
    for (std::string line; std::getline(std::cin, line);) {
      if (line.empty()) continue;
      std::cout << answer(json::parse(line), entries, runs).dump() << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "search_rules_check: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
