
/*
 * Builds small sets of records in memory, turns them into the page's JSON payload and checks the
 * text, the parsed values and the packed bytes. Most tests go through rec() and machine() to
 * payload_json(), either comparing its exact text or parsing it again; others call the folder
 * compaction, the Base64 encoder and the category functions directly. The packed form is undone
 * step by step, Base64 and then gzip, and must give back the same JSON. A last group produces the
 * payload from a feed and looks at the head keys that depend on the local machine and the
 * open-links flag.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "formats/page_payload.h"
#include "page/categories.h"
#include "page/pack.h"
#include "page/payload.h"
#include "page/vocabulary.h"

#include "gunzip.h"

namespace {

using offline::MachineRecords;
using offline::Record;

// The arguments stand in the order the tests vary them, not in the order of Record's fields. An
// empty name leaves the shown name to be taken from the path, and a given one replaces it, as the
// compaction test expects of "shown.txt".
Record rec(std::string p, std::string e = "txt", std::int64_t s = 0, std::int64_t m = 0,
           std::string t = "x", std::string n = "") {
  return Record{std::move(p), std::move(n), std::move(e), std::move(t), s, m, 0};
}

MachineRecords machine(std::string name, std::vector<Record> records, std::string scanned_at = "") {
  return MachineRecords{std::move(name), std::move(scanned_at), std::move(records)};
}

// Fixes the title and the build time so that a result depends on the machines and categories
// alone. Text that is not valid JSON makes parse throw, which fails the calling test.
nlohmann::json payload(const std::vector<MachineRecords>& machines,
                       const offline::CustomCats& cats = {}) {
  return nlohmann::json::parse(offline::payload_json(machines, "青鸾书匣", cats, "2025-01-02 03:04:05"));
}

TEST(Payload, ExampleMachineExactText) {
  const auto machines = std::vector<MachineRecords>{machine(
      "JWC-PC01",
      {rec("D:\\照片\\2024运动会\\IMG_0012.jpg", "jpg", 2418311, 1725237015,
           "图片，存放于「照片／2024运动会」目录"),
       rec("D:\\照片\\2024运动会\\名单.xlsx", "xlsx", 10240, 1725200000, "运动会报名名单 一年级 二年级"),
       rec("C:\\readme.txt", "txt", 120, 1600000000, "说明")},
      "2024-09-02 08:30:15")};
  const std::string text = offline::payload_json(machines, "青鸾书匣", {}, "2025-01-02 03:04:05");
  // In the raw string the doubled backslashes are JSON's own escapes, while in the records above
  // they are C++ ones. The size is the sum 2418311 + 10240 + 120 = 2428671, and the folders stand
  // in the order they are first met, the drive root being written "C:" without its backslash.
  EXPECT_NE(text.find(
                R"("machines":[{"name":"JWC-PC01","scanned_at":"2024-09-02 08:30:15","total":3}],"total":3,"size":2428671,"dirs":["D:\\照片\\2024运动会","C:"],"syn":[)"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.starts_with(R"({"title":"青鸾书匣","machines":)"));
  // The head on one line, then one row a line.
  EXPECT_TRUE(text.ends_with(
      R"(,"top_exts":[["jpg",1],["xlsx",1],["txt",1]],"years":[["2024",2],["2020",1]],"built_at":"2025-01-02 03:04:05","rows":[)"
      "\n"
      R"([0,"IMG_0012.jpg","jpg",2418311,1725237015,"图片，存放于「照片／2024运动会」目录",0],)"
      "\n"
      R"([0,"名单.xlsx","xlsx",10240,1725200000,"运动会报名名单 一年级 二年级",0],)"
      "\n"
      R"([1,"readme.txt","txt",120,1600000000,"说明",0])"
      "\n]}"))
      << text;
  // Four line breaks for three rows: one after the opening bracket of the rows, one after each of
  // the first two rows and one before the closing bracket.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);

  const nlohmann::json keys = nlohmann::json::parse(text);
  // The plain json type sorts its keys, so the order in which they were written can be checked
  // only through ordered_json.
  const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(text);
  std::vector<std::string> order;
  for (auto it = ordered.begin(); it != ordered.end(); ++it) order.push_back(it.key());
  EXPECT_EQ(order, (std::vector<std::string>{"title", "machines", "total", "size", "dirs", "syn",
                                             "stop", "cats", "top_exts", "years", "built_at", "rows"}));
  EXPECT_EQ(keys["syn"].size(), 18u);
  EXPECT_EQ(keys["syn"][0], nlohmann::json({"学时", "学分", "继教", "继续教育", "研修"}));
  EXPECT_EQ(keys["stop"].size(), 63u);
  EXPECT_EQ(keys["stop"][0], "一下");
  EXPECT_EQ(keys["stop"][62], "需要");
  EXPECT_EQ(keys["cats"].size(), 15u);
  EXPECT_EQ(keys["cats"][6], nlohmann::json({"师德师风", {"师德", "师风"}}));
}

// The page reads each value of a row by its column's name and the head by its keys, as
// page_payload.h gives them; the writer puts them there.
TEST(Payload, RowsAndHeadFollowPagePayload) {
  namespace pp = page_payload;
  // Two machines with one record each, so that a row's machine index can be told from the default
  // 0, and one file without an extension.
  const nlohmann::json p =
      payload({machine("甲", {rec("D:\\a\\b.docx", "docx", 5, 1725237015, "正文")}),
               machine("乙", {rec("C:\\无扩展名", "", 7, 1600000000, "说明")})});
  for (const std::string_view key : {pp::head::TITLE, pp::head::MACHINES, pp::head::TOTAL,
                                     pp::head::SIZE, pp::head::DIRS, pp::head::SYNONYMS,
                                     pp::head::STOP_WORDS, pp::head::CATEGORIES, pp::head::TOP_EXTS,
                                     pp::head::YEARS, pp::head::BUILT_AT, pp::head::ROWS}) {
    EXPECT_TRUE(p.contains(key)) << key;
  }
  EXPECT_FALSE(p.contains(pp::head::NO_LOCAL));
  const nlohmann::json& second = p[pp::head::MACHINES][1];
  EXPECT_EQ(second[pp::head::MACHINE_NAME], "乙");
  EXPECT_EQ(second[pp::head::MACHINE_TOTAL], 1);
  EXPECT_TRUE(second.contains(pp::head::MACHINE_SCANNED_AT));

  const nlohmann::json& rows = p[pp::head::ROWS];
  ASSERT_EQ(rows.size(), 2u);
  // The second machine's row: its folder is an index into the head's dirs, and its machine is an
  // index into the head's machines.
  const nlohmann::json& row = rows[1];
  ASSERT_EQ(row.size(), pp::COLUMN_COUNT);
  EXPECT_EQ(p[pp::head::DIRS][row[pp::COL_DIR].get<std::size_t>()], "C:");
  EXPECT_EQ(row[pp::COL_NAME], "无扩展名");
  EXPECT_EQ(row[pp::COL_EXT], "");
  EXPECT_EQ(row[pp::COL_SIZE], 7);
  EXPECT_EQ(row[pp::COL_MTIME], 1600000000);
  EXPECT_EQ(row[pp::COL_SNIPPET], "说明");
  EXPECT_EQ(row[pp::COL_MACHINE], 1);
  EXPECT_EQ(rows[0][pp::COL_EXT], "docx");
  // Files without an extension are counted under the value the type dropdown finds them by.
  EXPECT_EQ(p[pp::head::TOP_EXTS][1], nlohmann::json::array({std::string(pp::NO_EXT), 1}));
}

// Folders are numbered by first appearance, with one list for both machines: B's "C:\b" reuses
// index 1, which A's z.txt created. Their case counts, so "C:\A" is a folder apart from "C:\a". A
// path without a backslash, and an empty one, belong to the folder "", while a path ending in a
// backslash gives its folder and an empty name.
TEST(Payload, CompactionSharesFoldersAcrossMachines) {
  const std::string long_snippet = std::string(240, 'a') + std::string(10, 'b');
  std::string chinese_250;
  for (int i = 0; i < 250; ++i) chinese_250 += "字";
  std::string chinese_200;
  for (int i = 0; i < 200; ++i) chinese_200 += "字";
  const std::vector<MachineRecords> machines = {
      machine("A", {rec("C:\\a\\x.docx"), rec("C:\\a\\y.pdf"), rec("C:\\b\\z.txt"),
                    rec("noslash.txt", "txt", 0, 0, "x"), rec("C:\\A\\w.txt"),
                    rec("C:\\a\\real.txt", "txt", 0, 0, "x", "shown.txt")}),
      machine("B", {rec("C:\\b\\q.txt", "txt", 0, 0, chinese_250), rec("", "", 0, 0, chinese_200),
                    rec("D:\\c\\", "", 0, 0, long_snippet)}),
  };
  const offline::Compacted c = offline::_compact_multi(machines);
  EXPECT_EQ(c.dirs, (std::vector<std::string>{"C:\\a", "C:\\b", "", "C:\\A", "D:\\c"}));
  const std::vector<std::tuple<std::uint32_t, std::string, std::uint32_t>> expected = {
      {0, "x.docx", 0}, {0, "y.pdf", 0}, {1, "z.txt", 0}, {2, "noslash.txt", 0},
      {3, "w.txt", 0},  {0, "shown.txt", 0}, {1, "q.txt", 1}, {2, "", 1}, {4, "", 1}};
  ASSERT_EQ(c.rows.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(c.rows[i].dir, std::get<0>(expected[i])) << i;
    EXPECT_EQ(c.rows[i].name, std::get<1>(expected[i])) << i;
    EXPECT_EQ(c.rows[i].machine, std::get<2>(expected[i])) << i;
  }
  // Snippets are cut to 200 characters, not bytes: 250 Chinese characters take 750 bytes in UTF-8
  // and come out as 200 whole ones. A snippet of exactly 200 stays as it is.
  EXPECT_EQ(c.rows[6].snippet, chinese_200);
  EXPECT_EQ(c.rows[7].snippet, chinese_200);
  EXPECT_EQ(c.rows[8].snippet, std::string(200, 'a'));
}

TEST(Payload, FilterFigures) {
  struct Case {
    std::vector<std::string> exts;
    std::string top_exts;
  };
  // Extensions are listed by falling count, and equal counts keep the order of first appearance,
  // so docx stands before pdf at 3 each. The list ends at ten: of the eleven extensions in the
  // second case, k leads with 2, a to i follow and j is dropped.
  const Case cases[] = {
      {{"docx", "pdf", "xlsx", "docx", "pdf", "xlsx", "docx", "pdf", "xlsx", "xlsx", "xlsx"},
       R"([["xlsx",5],["docx",3],["pdf",3]])"},
      {{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "k"},
       R"([["k",2],["a",1],["b",1],["c",1],["d",1],["e",1],["f",1],["g",1],["h",1],["i",1]])"},
      {{"", "txt", ""}, R"([["无",2],["txt",1]])"},
  };
  for (const Case& c : cases) {
    std::vector<Record> records;
    for (const std::string& e : c.exts) records.push_back(rec("D:\\f", e));
    EXPECT_EQ(payload({machine("M", records)})["top_exts"], nlohmann::json::parse(c.top_exts));
  }

  // Mid-year times give the same year in every time zone.
  std::vector<Record> dated;
  for (int year = 2001; year <= 2020; ++year) {
    // The day number of 1 January, reckoned at 365.25 days a year, plus 190 days, in seconds. For
    // 2020 that is 50 * 36525 / 100 = 18262, then 18452 days after 1970 began, which is 9 July.
    // The cast keeps the product with 86400 from overflowing a 32-bit int.
    const std::int64_t july = (static_cast<std::int64_t>(year - 1970) * 36525 / 100 + 190) * 86400;
    dated.push_back(rec("D:\\f", "txt", 1, july));
    if (year == 2020) dated.push_back(rec("D:\\g", "txt", 2, july));
  }
  // A zero time and one before 1970: neither adds a year to the expected list, yet both files
  // count in the size and the totals.
  dated.push_back(rec("D:\\z", "txt", 3, 0));
  dated.push_back(rec("D:\\z", "txt", 4, -86400 * 400));
  const nlohmann::json p = payload({machine("M", dated), machine("N", {rec("D:\\f", "txt", 5)})});
  // Newest first and at most sixteen: 2020 with its two files, then 2019 down to 2005. The years
  // 2001 to 2004 are cut off.
  nlohmann::json years = nlohmann::json::array();
  years.push_back({"2020", 2});
  for (int year = 2019; year >= 2005; --year) years.push_back({std::to_string(year), 1});
  EXPECT_EQ(p["years"], years);
  // Twenty files of size 1, the second one of 2020, the two with odd times and machine N's file:
  // 24 records in all, 23 of them on M.
  EXPECT_EQ(p["size"], 20 * 1 + 2 + 3 + 4 + 5);
  EXPECT_EQ(p["total"], 24);
  EXPECT_EQ(p["machines"], nlohmann::json::parse(
                               R"([{"name":"M","scanned_at":"","total":23},{"name":"N","scanned_at":"","total":1}])"));
}

TEST(Payload, StringsEscapedOnlyWhereJsonRequires) {
  using namespace std::string_literals;
  const std::string snippet = "q\"b\\s/\b\t\n\f\r\x01\x1f\x7f é中\0"s;
  const std::string text =
      offline::payload_json({machine("M", {rec("D:\\a", "txt", 0, 0, snippet)})}, "t", {}, "x");
  EXPECT_NE(text.find(R"("q\"b\\s/\b\t\n\f\r\u0001\u001f)" "\x7f" R"( é中\u0000")"), std::string::npos) << text;
  // No white space of our own: the first space after the vocabulary is the snippet's.
  EXPECT_EQ(text.find(' ', text.find("\"syn\"")), text.find(" é中"));
}

TEST(Payload, PackedIsBase64OfOneGzipMemberOfTheJson) {
  std::vector<Record> records;
  for (int i = 0; i < 30000; ++i) {  // large enough to be handed to the compressor in pieces
    records.push_back(rec("D:\\目录" + std::to_string(i % 300) + "\\文件" + std::to_string(i) + ".docx",
                          "docx", i, 1600000000 + i, "正文片段 " + std::to_string(i)));
  }
  const std::vector<MachineRecords> machines = {machine("M", records)};
  // Both calls get the same arguments, since the unpacked bytes are compared with this text in
  // full.
  const std::string json = offline::payload_json(machines, "青鸾书匣", {}, "b");
  const std::string packed = offline::pack_payload(machines, "青鸾书匣", {}, "b");
  EXPECT_EQ(packed.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  EXPECT_EQ(packed.size() % 4, 0u);
  const std::string gzip = unbase64(packed);
  // A gzip member has a 10-byte header and an 8-byte trailer, so fewer than 18 bytes cannot be
  // one. It begins with 1F 8B, then 08 for deflate.
  ASSERT_GE(gzip.size(), 18u);
  EXPECT_EQ(gzip.substr(0, 3), std::string("\x1f\x8b\x08", 3));
  EXPECT_EQ(gunzip(gzip), json);
}

TEST(Base64, PaddingByLength) {
  // One byte left over gives two padding signs, two give one and none gives none. The last two
  // cases reach the signs + and /: FB FF splits into the six-bit values 62, 63 and 60, hence
  // "+/8=". The explicit length 3 keeps the zero byte in the string.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {std::string("\xff\xfe\x00", 3), "//4A"}, {"\xfb\xff", "+/8="},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(offline::base64(bytes), text);
}

TEST(Categories, CustomCategoriesMerged) {
  const auto names = [](const std::vector<offline::Category>& cats) {
    std::vector<std::string> out;
    for (const auto& c : cats) out.push_back(c.name);
    return out;
  };
  const std::vector<std::string> defaults = offline::default_cat_names();
  ASSERT_EQ(defaults.size(), 15u);
  EXPECT_EQ(defaults.front(), "科创教育");
  EXPECT_EQ(defaults.back(), "台账清单");
  EXPECT_EQ(names(offline::load_cats({})), defaults);

  // Custom categories go before the built-in ones, and of these two the one given last comes
  // first.
  const auto both = offline::load_cats({{"家长工作", "家长会|家访"}, {"德育", "班会"}});
  std::vector<std::string> expected = {"德育", "家长工作"};
  expected.insert(expected.end(), defaults.begin(), defaults.end());
  EXPECT_EQ(names(both), expected);
  EXPECT_EQ(both[1].keywords, (std::vector<std::string>{"家长会", "家访"}));

  // A custom category named like a built-in one takes over its place, here index 9, with its own
  // keywords instead of adding to the list.
  const auto replaced = offline::load_cats({{"方案计划", "方案|预案"}});
  EXPECT_EQ(names(replaced), defaults);
  EXPECT_EQ(replaced[9].keywords, (std::vector<std::string>{"方案", "预案"}));

  // Nothing but separators leaves no keyword, and a category without keywords is not added. The
  // ideographic space U+3000 separates like an ordinary one.
  EXPECT_EQ(names(offline::load_cats({{"空", " |，; ；\u3000 "}})), defaults);

  const std::pair<std::string, std::vector<std::string>> splits[] = {
      {"家长会｜家访，家校", {"家长会", "家访", "家校"}},
      {"  a ;b;; c\td\u3000e ", {"a", "b", "c", "d", "e"}},
      {"", {}},
  };
  for (const auto& [text, words] : splits) EXPECT_EQ(offline::split_keywords(text), words) << text;

  // The built-in table is copied, not changed.
  EXPECT_EQ(offline::default_cats()[9].keywords.size(), 8u);
}

}  // namespace

namespace {

// The head of a payload of one machine's one record, made from a feed as the page builder makes it.
nlohmann::json feed_head(offline::LocalMachine local, bool open_links) {
  const Record record = rec("D:\\资料\\a.docx", "docx");
  const std::vector<offline::MachineFeed> feeds = {
      {"甲机", "", [&](const std::function<void(const Record&)>& each) {
         each(record);
         return std::string();
       }}};
  const std::string json = gunzip(offline::gzip_payload(feeds, "青鸾书匣", {}, "b", local, open_links));
  return nlohmann::json::parse(json);
}

TEST(Payload, OpenLinksOnlyForThePageOfAMachineThatOpensItsFiles) {
  namespace head = page_payload::head;
  const nlohmann::json with = feed_head(offline::LocalMachine::first, true);
  ASSERT_TRUE(with.contains(head::OPEN_LINKS));
  // Both prefixes end in "?p=", and the comparison is of the whole object, so a further key under
  // the open links would fail here.
  EXPECT_EQ(with[head::OPEN_LINKS],
            (nlohmann::json{{head::OPEN_LINK_FILE, "qingluan:open?p="},
                            {head::OPEN_LINK_FOLDER, "qingluan:folder?p="}}));
  EXPECT_FALSE(feed_head(offline::LocalMachine::first, false).contains(head::OPEN_LINKS));
  // The server's page is opened on no machine, so nothing of it opens by link.
  const nlohmann::json served = feed_head(offline::LocalMachine::none, true);
  EXPECT_FALSE(served.contains(head::OPEN_LINKS));
  EXPECT_EQ(served[head::NO_LOCAL], true);
}

}  // namespace
