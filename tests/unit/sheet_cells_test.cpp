// Workbooks read by their cells, in both formats. The fixtures under fixtures/sheets/ come from
// tools/make_sheet_fixtures.py: staff.* saved by LibreOffice, prefixed.xlsx written there.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "extract/document.h"
#include "extract/extract.h"
#include "extract/xlsx.h"
#include "extract/zip_reader.h"
#include "platform/platform.h"
#include "zip_builder.h"

namespace {

using Texts = std::vector<std::string>;

constexpr std::size_t PLENTY = 100000;

std::string sheet_fixture(const std::string& name) {
  return std::string(QL_FIXTURES) + "/sheets/" + name;
}

TEST(SheetCells, FixturesShowTheCellsAsTheSheetShowsThem) {
  // The staff sheet: header, then two rows of a date, a percentage, a grouped number or a time,
  // a boolean, a formula with a number result and one with a text result, and a text both rows
  // share. The hidden sheet between it and the last one is left out.
  const std::string staff_header = "姓名 入职日期 占比 工资 在职 双倍 称呼 学科 ";
  const struct {
    const char* file;
    const char* ext;
    std::string expected;
  } cases[] = {
      {"staff.xlsx", ".xlsx",
       staff_header + "张伟 2024年3月1日 25.6% 12,345.50 TRUE 24691 张伟老师 语文 "
                      "李娜 2023-09-15 100.0% 08:30 FALSE -7.25 语文 第三页的备注"},
      // LibreOffice keeps no text result of a formula in the binary format: the cell holds 0.
      {"staff.xls", ".xls",
       staff_header + "张伟 2024年3月1日 25.6% 12,345.50 TRUE 24691 0 语文 "
                      "李娜 2023-09-15 100.0% 08:30 FALSE -7.25 语文 第三页的备注"},
      // WPS saves the same format under its own name; templates are the same format too.
      {"staff.xls", ".et",
       staff_header + "张伟 2024年3月1日 25.6% 12,345.50 TRUE 24691 0 语文 "
                      "李娜 2023-09-15 100.0% 08:30 FALSE -7.25 语文 第三页的备注"},
      {"staff.xls", ".xlt",
       staff_header + "张伟 2024年3月1日 25.6% 12,345.50 TRUE 24691 0 语文 "
                      "李娜 2023-09-15 100.0% 08:30 FALSE -7.25 语文 第三页的备注"},
      // Prefixed elements; the hidden first sheet and the chart sheet are passed over, the
      // relationships put sheet2.xml before sheet1.xml; the 1904 day count; a shared string of
      // two runs without its phonetic reading; an inline string of two runs.
      {"prefixed.xlsx", ".xlsx",
       "人员名单 王芳 教务处 2020年1月2日 12.50% FALSE #DIV/0! AB 富文本 附表内容"},
      {"prefixed.xlsx", ".xlsm",
       "人员名单 王芳 教务处 2020年1月2日 12.50% FALSE #DIV/0! AB 富文本 附表内容"},
      {"prefixed.xlsx", ".xltx",
       "人员名单 王芳 教务处 2020年1月2日 12.50% FALSE #DIV/0! AB 富文本 附表内容"},
      // The family's reader comes first: one that cannot read the package leaves it to the reader
      // of what it holds, while a presentation's reader finds no slide in it and no text.
      {"prefixed.xlsx", ".docm",
       "人员名单 王芳 教务处 2020年1月2日 12.50% FALSE #DIV/0! AB 富文本 附表内容"},
      {"staff.xlsx", ".pptm", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract::extract_snippet(sheet_fixture(c.file), c.ext), c.expected)
        << c.file << " as " << c.ext;
  }
}

std::string workbook_rels(const std::string& relationships) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         relationships + "</Relationships>";
}

std::string relationship(const std::string& id, const std::string& kind,
                         const std::string& target) {
  return "<Relationship Id=\"" + id +
         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" + kind +
         "\" Target=\"" + target + "\"/>";
}

std::string workbook(const std::string& sheets) {
  return "<workbook xmlns:r=\"r\"><sheets>" + sheets + "</sheets></workbook>";
}

std::string sheet_entry(const std::string& id, const std::string& state = "") {
  return "<sheet name=\"s\" r:id=\"" + id + "\"" +
         (state.empty() ? "" : " state=\"" + state + "\"") + "/>";
}

std::string worksheet(const std::string& cells) {
  return "<worksheet><sheetData><row r=\"1\">" + cells + "</row></sheetData></worksheet>";
}

std::string inline_cell(const std::string& text) {
  return "<c t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

std::optional<Texts> cell_texts(const zip_builder::Members& members, std::size_t enough = PLENTY) {
  const std::string bytes = zip_builder::stored(members);
  extract::Document document = extract::Document::in_memory(bytes);
  const std::optional<zip::Archive> archive = zip::open_archive(document);
  if (!archive) return std::nullopt;
  return extract::xlsx_cell_texts(*archive, enough);
}

// A workbook of sheets with these ids, states and cells, each sheet its own part.
zip_builder::Members package_of(const std::vector<std::pair<std::string, std::string>>& sheets,
                                const std::string& extra_rels = "",
                                const zip_builder::Members& extra_members = {}) {
  std::string entries, rels;
  zip_builder::Members members;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    const std::string id = "rId" + std::to_string(i + 1);
    entries += sheet_entry(id, sheets[i].first);
    rels += relationship(id, "worksheet", "worksheets/part" + std::to_string(i + 1) + ".xml");
    members.emplace_back("xl/worksheets/part" + std::to_string(i + 1) + ".xml",
                         worksheet(sheets[i].second));
  }
  members.emplace_back("xl/workbook.xml", workbook(entries));
  members.emplace_back("xl/_rels/workbook.xml.rels", workbook_rels(rels + extra_rels));
  members.insert(members.end(), extra_members.begin(), extra_members.end());
  return members;
}

TEST(XlsxCells, SheetsAndCellsInReadingOrder) {
  const struct {
    const char* name;
    zip_builder::Members members;
    std::optional<Texts> expected;
    std::size_t enough = PLENTY;
  } cases[] = {
      {"sheets in the workbook's order, visible ones only",
       package_of({{"hidden", inline_cell("藏")},
                   {"", inline_cell("一")},
                   {"veryHidden", inline_cell("深藏")},
                   {"visible", inline_cell("二")}}),
       Texts{"一", "二"}},
      {"every sheet hidden: all are read",
       package_of({{"hidden", inline_cell("甲")}, {"hidden", inline_cell("乙")}}),
       Texts{"甲", "乙"}},
      {"a sheet whose relationship is missing is passed over",
       [] {
         zip_builder::Members m = package_of({{"", inline_cell("有")}});
         m[1].second = workbook(sheet_entry("rId9") + sheet_entry("rId1"));
         return m;
       }(),
       Texts{"有"}},
      {"a sheet whose part is missing is passed over",
       [] {
         zip_builder::Members m = package_of(
             {{"", inline_cell("前")}, {"", inline_cell("缺")}, {"", inline_cell("后")}});
         m.erase(m.begin() + 1);
         return m;
       }(),
       Texts{"前", "后"}},
      {"no workbook part: worksheets by the numbers in their names",
       {{"xl/worksheets/sheet10.xml", worksheet(inline_cell("十"))},
        {"xl/worksheets/sheet2.xml", worksheet(inline_cell("二"))},
        {"xl/worksheets/sheetx.xml", worksheet(inline_cell("非"))}},
       Texts{"二", "十"}},
      {"a workbook without relationships: worksheets by their names",
       {{"xl/workbook.xml", workbook(sheet_entry("rId1"))},
        {"xl/worksheets/sheet1.xml", worksheet(inline_cell("名"))}},
       Texts{"名"}},
      {"no sheet at all",
       {{"xl/sharedStrings.xml", "<sst><si><t>孤</t></si></sst>"}},
       std::nullopt},
      {"shared strings by index, used twice, out of range and malformed skipped",
       package_of({{"",
                    "<c t=\"s\"><v>1</v></c><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c>"
                    "<c t=\"s\"><v>7</v></c><c t=\"s\"><v>x</v></c><c t=\"s\"><v>-1</v></c>"}},
                  relationship("rS", "sharedStrings", "strings.xml"),
                  {{"xl/strings.xml", "<sst><si><t>零</t></si><si><t>一</t></si></sst>"}}),
       Texts{"一", "零", "一"}},
      {"empty and blank cells give no text",
       package_of({{"", "<c/><c t=\"inlineStr\"><is><t> </t></is></c><c><v></v></c>" +
                            inline_cell("实")}}),
       Texts{"实"}},
      {"numbers without a style, references decoded, a value that is no number kept",
       package_of({{"",
                    "<c><v>3.50</v></c><c><v> 7 </v></c><c><v>1e3</v></c><c><v>abc</v></c>"
                    "<c t=\"str\"><v>a&amp;b</v></c><c t=\"d\"><v>2024-01-02</v></c>"}}),
       Texts{"3.5", "7", "1000", "abc", "a&b", "2024-01-02"}},
      {"a style index beyond the styles shows General",
       package_of(
           {{"", "<c s=\"40\"><v>0.5</v></c>"}}, relationship("rY", "styles", "st.xml"),
           {{"xl/st.xml", "<styleSheet><cellXfs><xf numFmtId=\"9\"/></cellXfs></styleSheet>"}}),
       Texts{"0.5"}},
      {"named styles are not cell styles",
       package_of({{"", "<c s=\"0\"><v>0.5</v></c>"}}, relationship("rY", "styles", "st.xml"),
                  {{"xl/st.xml",
                    "<styleSheet><cellStyleXfs><xf numFmtId=\"14\"/></cellStyleXfs>"
                    "<cellXfs><xf numFmtId=\"9\"/></cellXfs></styleSheet>"}}),
       Texts{"50%"}},
      {"reading stops once enough text is collected",
       package_of({{"", inline_cell("一二") + inline_cell("三四") + inline_cell("五")},
                   {"", inline_cell("六")}}),
       Texts{"一二", "三四"}, 3},
      {"at most ten sheets are read",
       package_of({{"", inline_cell("1")},
                   {"", inline_cell("2")},
                   {"", inline_cell("3")},
                   {"", inline_cell("4")},
                   {"", inline_cell("5")},
                   {"", inline_cell("6")},
                   {"", inline_cell("7")},
                   {"", inline_cell("8")},
                   {"", inline_cell("9")},
                   {"", inline_cell("10")},
                   {"", inline_cell("11")}}),
       Texts{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
      {"cells past the twenty-thousandth are not looked at",
       [] {
         std::string cells = inline_cell("首");
         for (int i = 1; i < 20000; ++i) cells += "<c></c>";
         return package_of({{"", cells + "<c></c>" + inline_cell("尾")}});
       }(),
       Texts{"首"}},
      {"a sheet cut off mid-cell keeps the cells before",
       package_of({{"", inline_cell("完整") + "<c t=\"inlineStr\"><is><t>断"}}), Texts{"完整"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cell_texts(c.members, c.enough), c.expected) << c.name;
  }
}

// Real workbooks from other projects' test suites, where they are at hand: each snippet starts
// with the first text a spreadsheet shows of it. The first two gave no text at all when only
// their shared strings were read (inline strings, prefixed elements).
TEST(SheetCells, WorkbooksOfOtherProjectsStartWithTheirFirstText) {
  const std::filesystem::path corpus =
      std::filesystem::path(QL_FIXTURES) / ".." / ".." / ".." / "shared" / "corpus_wild";
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  const struct {
    const char* file;
    const char* starts_with;
  } cases[] = {
      {"easyexcel/t02.xlsx", "测试配方1027 序号 原料编号"},
      {"easyexcel/t05.xlsx", "日期时间标题 2023-01-01 00:00:00"},
      {"hutool/aaa.xls", "姓名 性别 年龄 分数 张三 男 11 33.2"},
      {"hutool/blankAndDateTest.xlsx", "1 测试1 1234.567 2017-12-16 03:04:05 1111"},
      {"poi/49273.xlsx", "A1 1.000 ￥100.00 $198.0 Sunday, March 21, 2010"},
      {"poi/44235.xls", "还原利润表"},
      {"tika/testEXCEL_phonetic.xls", "RecordSpec Name CompanyName Comment 1 豊田"},
  };
  for (const auto& c : cases) {
    const std::filesystem::path path = corpus / c.file;
    if (!std::filesystem::exists(path)) continue;
    const std::string ext = path.extension().string();
    const std::string snippet = extract::extract_snippet(path.string(), ext);
    EXPECT_EQ(snippet.substr(0, std::string(c.starts_with).size()), c.starts_with) << c.file;
  }
}

}  // namespace
