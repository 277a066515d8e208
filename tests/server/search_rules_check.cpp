// Answers searches by the server's search rules over the manifests the page builder would read,
// so that a test can hold the answers against the page's own.
//
// Usage: search_rules_check OWN_MANIFEST INBOX_DIR < searches
// Each line of input is one search: {"reading": "<the text of the page's reading>", "machine": "",
// "sort": "", "page": 1}. Each line of output is its answer: {"mode", "total", "pages", "page",
// "items":
// [[machine, path, name, ext, size, mtime, snippet], ...]}, or {"error": message}.

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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

json answer(const json& search, const std::vector<search_rules::Entry>& entries) {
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
  return {{"mode", search_rules::mode_name(result.mode)},
          {"total", result.total},
          {"pages", result.pages},
          {"page", result.page},
          {"items", items}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: search_rules_check OWN_MANIFEST INBOX_DIR < searches\n";
    return 2;
  }
  try {
    const std::vector<search_rules::Entry> entries = read_entries(argv[1], argv[2]);
    for (std::string line; std::getline(std::cin, line);) {
      if (line.empty()) continue;
      std::cout << answer(json::parse(line), entries).dump() << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "search_rules_check: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
