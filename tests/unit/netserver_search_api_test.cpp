/*
 * Drives SearchApi through its text interface, a query string in and a status with a JSON body
 * out, against an in-memory index. A test fills the fake's rows, hands its address to ready(), and
 * sends a reading that reading() builds and query_of() percent-encodes. Most assertions then look
 * at the queries the fake recorded, so they pin what the API asks of an index and not how it ranks
 * the rows. The index is passed as a plain pointer and is declared before the api, so it outlives
 * it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "netserver/search_api.h"

namespace {

using json = nlohmann::json;
using netserver::CandidateQuery;

// An index that records the queries it is asked and answers each from the rows it holds that
// carry a word of some group of the query (or, for a query of no groups, every row).
class FakeIndex : public netserver::SearchIndex {
 public:
  std::vector<netserver::CandidateRow> rows;
  std::vector<CandidateQuery> asked;
  // Slept through on each candidates() call, which lets a test make one query outlast the API's
  // time limit.
  std::chrono::milliseconds delay{0};

  void replace_machine(const netserver::IndexedMachine&, const netserver::RecordSource&) override {}
  void remove_machine(const std::string&) override {}
  std::vector<netserver::IndexedMachine> machines() override { return {}; }
  netserver::Facets facets(const std::vector<std::string>&) override { return {}; }

  netserver::Candidates candidates(const CandidateQuery& query) override {
    // Recorded before the sleep, so a query is on the list even when its search ends up cut off.
    asked.push_back(query);
    std::this_thread::sleep_for(delay);
    netserver::Candidates out;
    for (const netserver::CandidateRow& row : rows) {
      const auto holds = [&](const std::vector<std::string>& group) {
        for (const std::string& w : group) {
          // Only the path is searched, byte for byte: a word that is in the snippet alone, or
          // differs in case, finds no row here.
          if (row.record.p.find(w) != std::string::npos) return true;
        }
        return false;
      };
      std::size_t held = 0;
      for (const auto& group : query.groups) held += holds(group) ? 1 : 0;
      // With the groups 通知 and 预算, the path D:\期末\通知.docx gives held = 1 of 2, so the row is
      // dropped when every group must hold and kept under any_group. No groups needs its own test,
      // because held > 0 would then lose every row under any_group.
      if (query.groups.empty() || (query.any_group ? held > 0 : held == query.groups.size())) {
        out.rows.push_back(row);
      }
    }
    return out;
  }
};

netserver::CandidateRow row(std::string machine, std::string path, std::int64_t m) {
  netserver::CandidateRow r;
  r.machine = std::move(machine);
  r.record.p = std::move(path);
  // Without a backslash rfind gives npos, and npos + 1 wraps to 0, so the whole path becomes the
  // name.
  r.record.n = r.record.p.substr(r.record.p.rfind('\\') + 1);
  r.record.e = "docx";
  r.record.t = "正文";
  r.record.m = m;
  return r;
}

std::string query_of(const json& reading, const std::string& extra = "") {
  std::string text = reading.dump();
  std::string encoded;
  // The byte has to be unsigned: as a signed char, the first byte of 通 (E9) would be negative and
  // c >> 4 would index before the digits.
  for (const unsigned char c : text) {
    static const char* hex = "0123456789ABCDEF";
    // Letters are escaped along with the rest, so no & or + of the JSON can be read as query
    // syntax.
    encoded += '%';
    encoded += hex[c >> 4];
    encoded += hex[c & 15];
  }
  return "r=" + encoded + extra;
}

json reading(json groups, json spelt = nullptr, json types = json::array(), json time = nullptr) {
  // One null for each group unless the caller gives its own list, since a reading needs as many
  // spellings as groups.
  if (spelt.is_null()) spelt = json(std::vector<std::nullptr_t>(groups.size(), nullptr));
  return {{"v", 1},       {"groups", groups}, {"spelt", spelt},        {"exclude", json::array()},
          {"time", time}, {"types", types},   {"kinds", json::array()}};
}

TEST(SearchApi, TurnsTheReadingIntoCandidateQueries) {
  struct Case {
    const char* why;
    json reading;
    std::vector<std::vector<std::vector<std::string>>> groups;  // of each query asked
    std::vector<bool> any_group;
  };
  const json tong = {{{"ways", {"tong zhi"}}, {"initials", false}}, nullptr};
  const std::vector<Case> cases = {
      {"every group, found at once",
       reading({{"通知"}, {"期末"}}),
       {{{"通知"}, {"期末"}}},
       {false}},
      {"no row holds both: then any",
       reading({{"通知"}, {"预算"}}),
       {{{"通知"}, {"预算"}}, {{"通知"}, {"预算"}}},
       {false, true}},
      {"a pinyin group constrains nothing",
       reading({{"tongzhi"}, {"期末"}}, tong),
       {{{"期末"}}},
       {false}},
      {"a short Latin word constrains nothing; any is then every row",
       reading({{"ab"}, {"预算"}}),
       {{{"预算"}}, {}},
       {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FakeIndex index;
    // The first path holds 通知 and 期末, the second only 预算. 通知 with 预算 therefore finds nothing at
    // first and brings on the second query.
    index.rows = {row("甲", "D:\\期末\\通知.docx", 5), row("乙", "D:\\预算.docx", 6)};
    netserver::SearchApi api;
    api.ready(&index);
    const netserver::SearchReply reply = api.search(query_of(c.reading));
    ASSERT_EQ(reply.status, 200) << reply.body;
    // Fatal on a mismatch, because the loop indexes asked by the expected count.
    ASSERT_EQ(index.asked.size(), c.groups.size());
    for (std::size_t k = 0; k < c.groups.size(); ++k) {
      EXPECT_EQ(index.asked[k].groups, c.groups[k]) << k;
      EXPECT_EQ(index.asked[k].any_group, c.any_group[k]) << k;
    }
  }
}

TEST(SearchApi, FiltersGoToTheIndexAsItCountsThem) {
  FakeIndex index;
  netserver::SearchApi api;
  api.ready(&index);
  const json r = reading(json::array(), json::array(), {"pdf", "无"}, {10.5, 20.25});
  ASSERT_EQ(api.search(query_of(r, "&machine=%E7%94%B2")).status, 200);
  ASSERT_EQ(index.asked.size(), 1u);
  const CandidateQuery& q = index.asked[0];
  // 无 stands for files with no extension: the word itself stays in the list and the empty
  // extension joins it.
  EXPECT_EQ(q.exts, (std::vector<std::string>{"pdf", "无", ""}));
  // Modification times are whole numbers, so 10.5 rounds up to 11. The last one within 20.25 is
  // 20, which makes the exclusive upper bound 21.
  EXPECT_EQ(q.modified_from, std::optional<std::int64_t>(11));
  EXPECT_EQ(q.modified_before, std::optional<std::int64_t>(21));
  EXPECT_EQ(q.machines, (std::vector<std::string>{"甲"}));
}

TEST(SearchApi, ASearchOverTimeIsCutOffWithAMessage) {
  FakeIndex index;
  // The sleep lasts at least 20 ms against a limit of 1 ms, so the outcome does not hang on the
  // machine's speed. The fake never stops by itself; the 503 comes from the API.
  index.delay = std::chrono::milliseconds(20);
  netserver::SearchApi api({std::chrono::milliseconds(1), 100});
  api.ready(&index);
  const netserver::SearchReply reply = api.search(query_of(reading({{"通知"}})));
  EXPECT_EQ(reply.status, 503);
  EXPECT_NE(json::parse(reply.body).at("msg").get<std::string>().find("已停止"), std::string::npos);
}

TEST(SearchApi, BeforeTheIndexOpensEveryAnswerWaits) {
  netserver::SearchApi api;
  EXPECT_EQ(api.search(query_of(reading({{"通知"}}))).status, 503);
  EXPECT_EQ(api.facets().status, 503);
}

}  // namespace
