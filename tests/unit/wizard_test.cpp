
#include <gtest/gtest.h>

#include <set>

#include "cli/settings.h"
#include "cli/wizard.h"

namespace {

using cli::CategoryList;

const std::vector<std::string> THREE_DRIVES = {"C:\\", "D:\\", "E:\\"};

// Folders that exist, as normalize_drive spells their roots.
bool fake_folder(const std::string& root) {
  static const std::set<std::string> folders = {"C:\\", "D:\\", "E:\\", "C:\\资料\\", "D:\\公文\\",
                                                "0\\", "C:\\My Docs\\"};
  return folders.count(root) != 0;
}

std::string dump(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += "<" + item + ">";
  return out;
}

TEST(ReadRangeAnswer, SelectsDrivesByNumberAndFoldersByPath) {
  struct Case {
    std::string answer;
    bool accepted;
    std::string roots;
    std::string missing;
  };
  const Case cases[] = {
      {"all", true, "<C:\\><D:\\><E:\\>", ""},
      {"ALL", true, "<C:\\><D:\\><E:\\>", ""},
      {"1,3", true, "<C:\\><E:\\>", ""},
      {"１，３", true, "<C:\\><E:\\>", ""},  // full-width digits and comma
      {"\xD9\xA2", true, "<D:\\>", ""},      // Arabic-Indic two
      {" 2 ,, 2 ,", true, "<D:\\>", ""},     // a drive named twice is one root
      {"全部", true, "<C:\\><D:\\><E:\\>", ""},
      {"2", true, "<D:\\>", ""},
      {"1、3", true, "<C:\\><E:\\>", ""},  // the separators Chinese users type
      {"1；3;2", true, "<C:\\><E:\\><D:\\>", ""},
      {"2, D:\\公文", true, "<D:\\>", ""},  // a folder inside a chosen drive
      {"1 3", true, "<C:\\><E:\\>", ""},    // blanks separate drives and numbers
      {"D: e:", true, "<D:\\><E:\\>", ""},
      {"1\u30003", true, "<C:\\><E:\\>", ""},        // an ideographic space
      {"C:\\My Docs", true, "<C:\\My Docs\\>", ""},  // a folder whose name holds a blank
      {"1 x:", false, "", "<1 x:>"},
      {"d", true, "<D:\\>", ""},  // a drive letter, not a number
      {"3, C:\\资料\\", true, "<E:\\><C:\\资料\\>", ""},
      {"0", true, "<0\\>", ""},  // out of range: read as a folder name
      {"4", false, "", "<4>"},
      {"2, /gone", false, "", "</gone>"},  // drive 2 is not kept
      {"4, x:, 1, \"q\"", false, "", "<4><x:><\"q\">"},
      {", ，  ,", false, "", ""},  // nothing selected, nothing to report
      {"99999999999999999999999999999", false, "", "<99999999999999999999999999999>"},
      {"alle", false, "", "<alle>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const cli::RangeAnswer got = cli::read_range_answer(c.answer, THREE_DRIVES, fake_folder);
    EXPECT_EQ(got.accepted, c.accepted);
    EXPECT_EQ(dump(got.roots), c.roots);
    EXPECT_EQ(dump(got.missing), c.missing);
  }
}

TEST(ReadRangeAnswer, AllWithoutDrivesIsAnEmptySelection) {
  const cli::RangeAnswer got = cli::read_range_answer("all", {}, fake_folder);
  EXPECT_TRUE(got.accepted);
  EXPECT_TRUE(got.roots.empty());
  EXPECT_FALSE(cli::read_range_answer("1", {}, fake_folder).accepted);
}

TEST(Deletion, RecognisesDelInAnyCase) {
  const std::pair<const char*, bool> cases[] = {
      {"del 2", true}, {"DEL", true}, {"Delete 1", true}, {"delta", true}, {"dEl9", true},
      {"删 2", true}, {"删除 2", true}, {"de l 2", false}, {"d", false}, {"", false},
  };
  for (const auto& [answer, deletion] : cases) {
    EXPECT_EQ(cli::is_deletion(answer), deletion) << answer;
  }
}

TEST(Deletion, ReadsAllDigitsAsOneNumberWithinTheList) {
  struct Case {
    const char* answer;
    std::size_t count;
    std::optional<std::size_t> number;
  };
  const Case cases[] = {
      {"del 2", 3, 2},
      {"Delete 1", 3, 1},
      {"del ２", 3, 2},
      {"del 01", 3, 1},
      {"del 1 2", 20, 12},      // every digit of the answer, in order
      {"del1x2", 20, 12},
      {"del 3", 3, 3},
      {"del 9", 3, std::nullopt},
      {"del", 3, std::nullopt},
      {"del 0", 3, std::nullopt},
      {"del 1", 0, std::nullopt},
      {"del 18446744073709551617", 3, std::nullopt},  // wraps to 1 if not saturated
      {"del 99999999999999999999999999999999", 3, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::deletion_number(c.answer, c.count), c.number) << c.answer;
  }
}

std::string dump(const CategoryList& cats) {
  std::string out;
  for (const auto& [name, keywords] : cats) out += "<" + name + "=" + keywords + ">";
  return out;
}

TEST(PutCategory, OverwritesInPlaceOrAddsLast) {
  struct Case {
    const char* name;
    const char* keywords;
    const char* expected;
  };
  const CategoryList start = {{"ppt课件", "课件"}, {"总结", "年度总结"}};
  const Case cases[] = {
      {"家长工作", "家长会|家访", "<ppt课件=课件><总结=年度总结><家长工作=家长会|家访>"},
      {"总结", "汇报", "<ppt课件=课件><总结=汇报>"},
      // Same name once lower-cased: one category, in its place, spelled as last typed.
      {"PPT课件", "演示", "<PPT课件=演示><总结=年度总结>"},
      {"Ppt课件", "演示", "<Ppt课件=演示><总结=年度总结>"},
      {"ppt 课件", "演示", "<ppt课件=课件><总结=年度总结><ppt 课件=演示>"},
  };
  for (const Case& c : cases) {
    CategoryList cats = start;
    cli::put_category(cats, c.name, c.keywords);
    EXPECT_EQ(dump(cats), c.expected) << c.name;
  }
}

// The list the wizard shows is the list set.ini gives back, up to the case the reader folds.
TEST(PutCategory, SavedListLoadsAgain) {
  CategoryList cats = {{"ppt课件", "课件"}};
  for (const char* name : {"PPT课件", "Word文档", "WORD文档", "ÄRGER", "ärger"}) {
    cli::put_category(cats, name, "k");
  }
  EXPECT_EQ(dump(cats), "<PPT课件=k><WORD文档=k><ärger=k>");
  cli::Settings cfg;
  cfg.cats = cats;
  const cli::Settings loaded = cli::parse_settings(cli::settings_text(cfg, "\n"));
  EXPECT_EQ(dump(loaded.cats), "<ppt课件=k><word文档=k><ärger=k>");
}

TEST(AcceptsScan, TakesYesWordsInAnyCase) {
  const std::pair<const char*, bool> cases[] = {
      {"y", true}, {"Y", true}, {"yes", true}, {"YeS", true}, {"是", true}, {"1", true},
      {"n", false}, {"no", false}, {"", false}, {"ye", false}, {"是的", false}, {"１", false},
      {"yes!", false},
  };
  for (const auto& [answer, scan] : cases) {
    EXPECT_EQ(cli::is_yes(answer), scan) << answer;
  }
}

}  // namespace
