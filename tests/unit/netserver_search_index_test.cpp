/*
 * Checks the SQLite index from two sides: how it opens its file, and how it words a full-text
 * match. The opening test fills a file in the fixture's temporary folder and reopens it, then
 * damages it in three ways and expects a new, empty index that gives its reason. The match test
 * needs no file, as match_expression works from the query alone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "index_test_records.h"
#include "netserver/search_index.h"
#include "platform/platform.h"
#include "temp_dir.h"

namespace {

using netserver::CandidateQuery;
using test_support::TempDir;
using test_support::text_of;

using namespace index_test;

class SearchIndexTest : public ::testing::Test {
 protected:
  std::string db_path() const { return text_of(dir_.path() / "index.db"); }
  TempDir dir_{"ql_index_"};
};

TEST_F(SearchIndexTest, ReopenKeepsWhatIsGoodAndRemakesTheRest) {
  {
    // The braces end the life of this opening before the same file is opened again.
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
         // Opened for reading as well as writing, because std::ios::out alone would empty the file
         // first.
         std::fstream f(test_support::u8path(path),
                        std::ios::in | std::ios::out | std::ios::binary);
         // The first 4196 bytes stay as they were, SQLite's file header among them, so the header
         // alone does not show the damage.
         f.seekp(4096 + 100);
         const std::string junk(8192, '\x5a');
         f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
       }},
      {"truncated",
       [](const std::string& path) {
         // SQLite pages are powers of two from 512 bytes up, so 5000 bytes ends the file inside a
         // page.
         std::filesystem::resize_file(test_support::u8path(path), 5000);
       }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.label);
    {
      // Each round stores a record first; otherwise an empty index after the damage could be left
      // over from the round before.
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
  // Single Chinese characters and the short Latin or digit runs here become prefix terms with a
  // star. 13号 splits where the digits end, and both parts must hold. The quote in a"b separates
  // two terms and never reaches the expression, where it would end a string. An emoji yields no
  // term, so its expression is empty. Excluded words go into a separate expression limited to the
  // columns n and f.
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
