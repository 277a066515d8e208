/*
 * Pins the search rules that run in memory: parse_reading() turns JSON into a Reading, and
 * search() filters, scores, sorts and pages a list of entries. A Result names its hits by index
 * into that list. Most tests build the list with entry() and the query with words(), then compare
 * file names in result order, so one table row checks both which entries pass and how they are
 * ordered. The seq of an entry equals its position in the list, which the cases with ties rely on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netserver/search_rules.h"

namespace {

using search_rules::Entry;
using search_rules::Mode;
using search_rules::Reading;
using search_rules::Request;

// An entry of a path "folder\name" (no folder without a backslash), in payload order by `seq`.
Entry entry(const std::string& path, std::string snippet, std::int64_t mtime, std::uint64_t seq,
            std::int64_t size = 1, const std::string& machine = "PC") {
  offline::Record record;
  record.p = path;
  const std::size_t dot = path.rfind('.');
  // The dot counts only behind the first character of the file name. In D:\.env the last backslash
  // is at 2 and the dot at 3, which is not greater than 3, so there is no extension; a dot in a
  // folder name is ruled out the same way. Without a backslash npos + 1 wraps to 0 and the rule
  // still holds.
  record.e = dot != std::string::npos && dot > path.rfind('\\') + 1 ? path.substr(dot + 1) : "";
  record.t = std::move(snippet);
  record.m = mtime;
  record.s = size;
  return search_rules::entry_of(record, machine, seq);
}

Reading words(std::vector<std::vector<std::string>> groups) {
  Reading reading;
  reading.groups = std::move(groups);
  // Keeps one spelling slot for each group, empty at first; the pinyin test fills slot 0
  // afterwards.
  reading.spelt.resize(reading.groups.size());
  return reading;
}

std::vector<std::string> names(const search_rules::Result& result,
                               const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  // Items are positions, so the vector passed here must be the very one that was searched.
  for (const std::size_t i : result.items) out.push_back(entries[i].name);
  return out;
}

TEST(SearchRules, ModeAndHitsFollowTheGroupsHeldAmongTheEntriesThatPass) {
  const std::vector<Entry> entries = {
      entry("D:\\培训\\教师培训通知.docx", "", 300, 0, 1, "A"),
      entry("D:\\杂\\通知.docx", "给教师", 200, 1, 1, "B"),
      entry("D:\\杂\\其他.docx", "无关", 100, 2, 1, "B"),
      entry("D:\\杂\\表.xlsx", "", 50, 3, 1, "B"),
      entry("D:\\杂\\名单.xlsx", "统计表", 40, 4, 1, "B"),
  };
  struct Case {
    const char* what;
    Reading reading;
    std::string machine;
    // Mode::every when some passing entry holds all groups, Mode::any when none does, even if
    // nothing is found at all, and Mode::filter when the query has no groups.
    Mode mode;
    std::vector<std::string> names;
  };
  // Under machine B the second entry has 通知 in its name but only 教师 in its snippet, not 教师培训, so
  // no entry holds both groups and the mode falls to any. For 表 the entry 名单.xlsx is left out, as
  // the character is in its snippet alone. The filter case lists its entries newest first, from
  // 200 down to 40.
  const std::vector<Case> cases = {
      {"every group held", words({{"教师培训"}, {"通知"}}), "", Mode::every, {"教师培训通知.docx"}},
      // The one entry holding both is on another machine: any term will do then.
      {"none passing holds both", words({{"教师培训"}, {"通知"}}), "B", Mode::any, {"通知.docx"}},
      {"a synonym holds its group",
       words({{"教师培训"}, {"公告", "通知"}}),
       "B",
       Mode::any,
       {"通知.docx"}},
      // A term of one character is looked for in names and folders, never in snippets.
      {"one character", words({{"表"}}), "", Mode::every, {"表.xlsx"}},
      {"nothing holds it", words({{"预算"}}), "", Mode::any, {}},
      {"no words",
       words({}),
       "B",
       Mode::filter,
       {"通知.docx", "其他.docx", "表.xlsx", "名单.xlsx"}},
  };
  for (const Case& c : cases) {
    Request request;
    // An empty machine lets the entries of all machines through.
    request.machine = c.machine;
    const auto result = search_rules::search(c.reading, request, entries);
    EXPECT_EQ(result.mode, c.mode) << c.what;
    EXPECT_EQ(names(result, entries), c.names) << c.what;
    // Each list here fits on one page, so the total equals the number of names shown.
    EXPECT_EQ(result.total, c.names.size()) << c.what;
  }
}

TEST(SearchRules, FiltersOfTimeTypeAndExcludedWords) {
  const std::vector<Entry> entries = {
      entry("D:\\旧版\\方案.docx", "", 100, 0), entry("D:\\新\\方案.pdf", "旧版", 200, 1),
      entry("D:\\新\\方案", "", 300, 2),        entry("D:\\新\\方案旧版.doc", "", 400, 3),
      entry("D:\\新\\方案.DOCX", "", 500, 4),
  };
  struct Case {
    const char* what;
    std::vector<std::string> exclude, types;
    std::optional<std::array<double, 2>> time;
    std::vector<std::string> names;
  };
  // 方案 is in every name, so only the filters decide who stays, and the expected names run newest
  // first. Excluding DOCX drops both .docx and .DOCX, because excluded words ignore case while
  // types do not. The time range 200 to 400 keeps the entries at 200, 300 and 400.
  const std::vector<Case> cases = {
      // An excluded word in the folder or the name drops the entry; one in the snippet does not.
      {"excluded", {"旧版"}, {}, std::nullopt, {"方案.DOCX", "方案", "方案.pdf"}},
      {"excluded in capitals", {"DOCX"}, {}, std::nullopt, {"方案旧版.doc", "方案", "方案.pdf"}},
      // Extensions as written: "DOCX" is no "docx"; the word for none stands for none.
      {"types", {}, {"docx", "无"}, std::nullopt, {"方案", "方案.docx"}},
      {"time, both ends in",
       {},
       {},
       std::array<double, 2>{200, 400},
       {"方案旧版.doc", "方案", "方案.pdf"}},
  };
  for (const Case& c : cases) {
    Reading reading = words({{"方案"}});
    reading.exclude = c.exclude;
    reading.types = c.types;
    reading.time = c.time;
    EXPECT_EQ(names(search_rules::search(reading, {}, entries), entries), c.names) << c.what;
  }
}

TEST(SearchRules, RanksByPointsThenByTheOrderAskedFor) {
  const std::vector<Entry> entries = {
      entry("D:\\杂\\甲.docx", "调研报告", 400, 0, 10),            // snippet: 3
      entry("D:\\调研报告\\乙.docx", "", 300, 1, 30),              // folder: 3
      entry("D:\\杂\\调研报告.docx", "", 100, 2, 20),              // name of a long term: 28
      entry("D:\\杂\\丙.docx", "调研报告", 400, 3, 30),            // as 甲, later in the payload
      entry("D:\\调研报告\\调研报告.docx", "调研报告", 50, 4, 5),  // 31
  };
  struct Case {
    std::string sort;
    std::vector<std::string> names;
  };
  // By relevance the three entries of 3 points fall back to time, newest first, and then to
  // payload order: 甲 and 丙 at 400, then 乙 at 300. Payload order also settles ties in the other
  // sorts. Under time_asc 甲 still precedes 丙, and under size 乙 precedes 丙 at 30 each although 丙 is
  // newer. An unknown sort acts as relevance.
  const std::vector<Case> cases = {
      {"", {"调研报告.docx", "调研报告.docx", "甲.docx", "丙.docx", "乙.docx"}},
      {"time", {"甲.docx", "丙.docx", "乙.docx", "调研报告.docx", "调研报告.docx"}},
      {"time_asc", {"调研报告.docx", "调研报告.docx", "乙.docx", "甲.docx", "丙.docx"}},
      {"size", {"乙.docx", "丙.docx", "调研报告.docx", "甲.docx", "调研报告.docx"}},
      {"unknown", {"调研报告.docx", "调研报告.docx", "甲.docx", "丙.docx", "乙.docx"}},
  };
  for (const Case& c : cases) {
    Request request;
    request.sort = c.sort;
    const auto result = search_rules::search(words({{"调研报告"}}), request, entries);
    EXPECT_EQ(names(result, entries), c.names) << c.sort;
  }
  // Relevance puts the entry of 31 points before the one of 28 although it is older.
  Request relevance;
  // Two files are called 调研报告.docx, so the names in the table cannot tell them apart; the index
  // can.
  EXPECT_EQ(search_rules::search(words({{"调研报告"}}), relevance, entries).items.front(), 4u);
}

TEST(SearchRules, NamesSortAsTheBrowserComparesThemInUtf16) {
  // U+20000 is a surrogate pair in UTF-16, below U+F900; by code point it would come last.
  const std::vector<Entry> entries = {
      entry("D:\\\xEF\xA4\x80.txt", "", 1, 0), entry("D:\\\xF0\xA0\x80\x80.txt", "", 1, 1),
      entry("D:\\B.txt", "", 1, 2),  entry("D:\\a.txt", "", 1, 3),
      entry("D:\\b.txt", "", 1, 4),
  };
  Request request;
  request.sort = "name";
  // Letter case is set aside first: a.txt precedes B.txt although B has the smaller code. B.txt
  // and b.txt then come in their payload order. U+20000 starts with the unit D840, which is less
  // than F900.
  EXPECT_EQ(
      names(search_rules::search(words({}), request, entries), entries),
      (std::vector<std::string>{"a.txt", "B.txt", "b.txt", "\xF0\xA0\x80\x80.txt", "\xEF\xA4\x80.txt"}));
}

TEST(SearchRules, PinyinEarnsLessThanTheTermAndOnlyWhereTheTermIsNot) {
  const std::vector<Entry> entries = {
      entry("D:\\教师\\a.docx", "", 300, 0),          // folder spelt: 2
      entry("D:\\杂\\教室.docx", "", 200, 1),         // name spelt (jiao shi): 6
      entry("D:\\杂\\jiaoshi.docx", "", 100, 2),      // the term itself, long, in the name: 28
      entry("D:\\杂\\讲师.docx", "jiaoshi", 400, 3),  // the term in the snippet: 3; jiang shi
  };
  Reading reading = words({{"jiaoshi"}});
  // One way of cutting the term into syllables. 教室 reads jiao shi and matches; 讲师 reads jiang shi
  // and is found through its snippet only. The points 28, 6, 3 and 2 outweigh time, so the newest
  // entry, at 400, comes third.
  reading.spelt[0] = search_rules::Spelling{{{"jiao", "shi"}}, false};
  EXPECT_EQ(names(search_rules::search(reading, {}, entries), entries),
            (std::vector<std::string>{"jiaoshi.docx", "教室.docx", "讲师.docx", "a.docx"}));
  Reading initials = words({{"js"}});
  // No syllables, only first letters: j and s fit 讲师, 教室 and 教师. The two names rank above the
  // folder, and between them the newer one leads, 400 before 200. The folder match comes last
  // although its 300 is newer than 教室.
  initials.spelt[0] = search_rules::Spelling{{}, true};
  // Initials are read in Chinese characters only: "jiaoshi" holds no "js".
  EXPECT_EQ(names(search_rules::search(initials, {}, entries), entries),
            (std::vector<std::string>{"讲师.docx", "教室.docx", "a.docx"}));
}

TEST(SearchRules, PagesAreOfAHundredAndAPageOutOfRangeIsTheNearest) {
  std::vector<Entry> entries;
  // Times fall as i rises, so newest first equals payload order and page p begins at index (p - 1)
  // * 100. The 250 entries make pages of 100, 100 and 50.
  for (int i = 0; i < 250; ++i)
    entries.push_back(entry("D:\\f" + std::to_string(i), "", 1000 - i, i));
  struct Case {
    std::int64_t asked;
    std::size_t page, first, count;
  };
  // Pages 0 and -5 are drawn to the first page and 99 to the last, which starts at 200 and holds
  // the remaining 50.
  for (const Case& c : std::vector<Case>{
           {0, 1, 0, 100}, {2, 2, 100, 100}, {3, 3, 200, 50}, {99, 3, 200, 50}, {-5, 1, 0, 100}}) {
    Request request;
    request.page = c.asked;
    const auto result = search_rules::search(words({}), request, entries);
    EXPECT_EQ(result.pages, 3u);
    EXPECT_EQ(result.page, c.page) << c.asked;
    ASSERT_EQ(result.items.size(), c.count) << c.asked;
    EXPECT_EQ(result.items.front(), c.first) << c.asked;
  }
  // A search without hits still counts one page, so there is always a nearest page to show.
  EXPECT_EQ(search_rules::search(words({{"无此词"}}), {}, entries).pages, 1u);
}

TEST(SearchRules, ReadingsOutsideTheBoundsOrTheTableAreRefused) {
  const std::string good =
      R"({"v":1,"groups":[["jspx"],["通知","公告"]],"spelt":[{"ways":[],"initials":true},null],)"
      R"("exclude":["旧版"],"time":[0,100],"types":["pdf"],"kinds":["PDF"]})";
  const auto parsed = search_rules::parse_reading(good);
  // Fatal on failure, because the lines below dereference the reading.
  ASSERT_TRUE(parsed.reading) << parsed.error;
  EXPECT_EQ(parsed.reading->groups[1], (std::vector<std::string>{"通知", "公告"}));
  EXPECT_TRUE(parsed.reading->spelt[0]->initials);

  // Some of these are valid JSON that breaks a rule between fields: fewer spellings than groups,
  // or syllables that do not join to the term, as jiao si gives jiaosi and not jiaoshi. 1e999 is
  // beyond the range of a double. The last text is the good reading behind too many spaces, so
  // only its length can get it refused.
  const std::vector<std::string> bad = {
      "",
      "[]",
      "{\"v\":1}",
      R"({"v":2,"groups":[],"spelt":[]})",
      R"({"v":1,"groups":[[]],"spelt":[null]})",
      R"({"v":1,"groups":[["a"]],"spelt":[]})",
      R"({"v":1,"groups":[["jiaoshi"]],"spelt":[{"ways":["jiao si"],"initials":false}]})",
      R"({"v":1,"groups":[["jiaoshi"]],"spelt":[{"ways":["jiao shi"],"initials":true}]})",
      R"({"v":1,"groups":[["qq"]],"spelt":[{"ways":["qq"],"initials":false}]})",
      R"({"v":1,"groups":[],"spelt":[],"time":[1]})",
      R"({"v":1,"groups":[],"spelt":[],"types":"pdf"})",
      R"({"v":1,"groups":[],"spelt":[],"exclude":[""]})",
      R"({"v":1,"groups":[["a"]],"spelt":[null],"time":[0,1e999]})",
      R"({"v":1,"groups":[[")" + std::string(129, 'x') + R"("]],"spelt":[null]})",
      "{\"v\":1,\"groups\":[[\"\xE6\x95\"]],\"spelt\":[null]}",  // a character cut short
      std::string(search_rules::MAX_READING_BYTES + 1, ' ') + good,
  };
  for (const std::string& text : bad) {
    const auto refused = search_rules::parse_reading(text);
    // Cut to 120 bytes, as the last text is longer than MAX_READING_BYTES.
    EXPECT_FALSE(refused.reading) << text.substr(0, 120);
    EXPECT_FALSE(refused.error.empty()) << text.substr(0, 120);
  }
  std::string groups = R"({"v":1,"groups":[)", spelt;
  // The <= makes one group more than MAX_GROUPS. The nulls grow along with the groups, so their
  // number is the only thing wrong.
  for (std::size_t k = 0; k <= search_rules::MAX_GROUPS; ++k) {
    groups += std::string(k ? "," : "") + "[\"w" + std::to_string(k) + "\"]";
    spelt += std::string(k ? "," : "") + "null";
  }
  EXPECT_FALSE(search_rules::parse_reading(groups + "],\"spelt\":[" + spelt + "]}").reading);
}

TEST(SearchRules, EntriesShowTheirOwnNameInTheirFolder) {
  offline::Record record;
  record.p = "D:\\杂\\x.docx";
  record.n = "另名.docx";
  // A record's own n wins over the last part of its path. entry() above leaves n unset, and there
  // the name comes from the path.
  const Entry named = search_rules::entry_of(record, "PC", 0);
  EXPECT_EQ(search_rules::shown_path(named), "D:\\杂\\另名.docx");
  record = {};
  record.p = "README";
  const Entry bare = search_rules::entry_of(record, "PC", 1);
  // No backslash means no folder, and shown_path() then puts no separator before the name.
  EXPECT_EQ(bare.folder, "");
  EXPECT_EQ(search_rules::shown_path(bare), "README");
}

}  // namespace
