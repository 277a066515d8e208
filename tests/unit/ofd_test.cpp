// The OFD files under fixtures/ofd/ are laid out by tools/make_ofd_epub_fixtures.py; the other
// packages are built here, their text objects of font size 4 unless a case says otherwise.

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "extract/document.h"
#include "extract/extract.h"
#include "extract/ofd.h"

#include "zip_builder.h"

namespace {

// Builds small OFD packages in memory, extracts their text and compares it with what the
// positions, markup and part locations in them should give. The helpers nest: text objects go into
// a page part, page locations into a document root, roots into the entry part OFD.xml, and a
// stored ZIP holds them all. Markup stays prefix-neutral until a part is assembled, so one set of
// objects serves several namespace prefixes. Some tests call the OFD reader directly, to tell an
// unreadable package from an empty one or to inspect the budget it spent. The last group reads
// fixture files from this folder and compares only the start of their text.
const std::string FIXTURES = std::string(QL_FIXTURES) + "/ofd/";

// Test parts are written with "{p}" where an element's prefix goes.
std::string with_prefix(std::string_view xml, std::string_view prefix) {
  // Scans once from left to right and never rescans an inserted prefix. Near the end, compare()
  // looks at fewer than three characters and simply finds no match. Text already expanded passes
  // through unchanged, so applying this twice does no harm.
  std::string out;
  for (std::size_t pos = 0; pos < xml.size();) {
    if (xml.compare(pos, 3, "{p}") == 0) {
      out += prefix;
      pos += 3;
    } else {
      out += xml[pos++];
    }
  }
  return out;
}

// Stream output drops trailing zeros, so 19.3 is written as "19.3" and 10 as "10", where
// std::to_string would give "19.300000".
std::string num(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// A text object whose boundary's corner is (x, y) and whose one run starts there, its baseline
// one font size lower.
std::string obj(double x, double y, std::string_view text, std::string_view code_attributes = "",
                std::string_view boundary_width = "150") {
  // The text goes in unescaped, so a case can pass references, CDATA or comments as markup. Extra
  // attributes are appended directly after Y="4" and must bring their own leading space. The
  // default width of 150 leaves the estimated end of these short runs unbounded.
  return "<{p}TextObject ID=\"5\" Boundary=\"" + num(x) + " " + num(y) + " " +
         std::string(boundary_width) + " 5\" Font=\"3\" Size=\"4\"><{p}TextCode X=\"0\" Y=\"4\"" +
         std::string(code_attributes) + ">" + std::string(text) + "</{p}TextCode></{p}TextObject>";
}

// Writes one DocBody per root, in the order given; an empty list gives an entry that names no
// document. Each body carries a title that no expected text contains, so a reader that took
// document information for text would fail these tests. The namespace declaration stays xmlns:ofd
// whatever the prefix, so the "o:" and prefixless cases depend on element names alone.
std::string entry_part(const std::vector<std::string>& roots, std::string_view prefix = "ofd:") {
  std::string bodies;
  for (const std::string& root : roots) {
    bodies += "<{p}DocBody><{p}DocInfo><{p}Title>文档标题</{p}Title></{p}DocInfo><{p}DocRoot>" +
              root + "</{p}DocRoot></{p}DocBody>";
  }
  return with_prefix("<?xml version=\"1.0\" encoding=\"UTF-8\"?><{p}OFD "
                     "xmlns:ofd=\"http://www.ofdspec.org/2016\" Version=\"1.0\" DocType=\"OFD\">" +
                         bodies + "</{p}OFD>",
                     prefix);
}

// Locations are written as given, so a case decides whether they are relative, absolute or hold
// dot steps. The common data stands before the page list, which means a template page's BaseLoc
// comes ahead of those of the real pages.
std::string root_part(const std::vector<std::string>& locations, std::string_view prefix = "ofd:",
                      std::string_view common_data = "") {
  std::string pages;
  for (std::size_t i = 0; i < locations.size(); ++i) {
    pages += "<{p}Page ID=\"" + std::to_string(i + 10) + "\" BaseLoc=\"" + locations[i] + "\"/>";
  }
  return with_prefix("<?xml version=\"1.0\" encoding=\"UTF-8\"?><{p}Document "
                     "xmlns:ofd=\"http://www.ofdspec.org/2016\"><{p}CommonData>" +
                         std::string(common_data) + "</{p}CommonData><{p}Pages>" + pages +
                         "</{p}Pages></{p}Document>",
                     prefix);
}

// The placeholders are expanded over the whole part, the caller's objects included, so objects may
// arrive with "{p}" still in them.
std::string page_part(std::string_view objects, std::string_view prefix = "ofd:") {
  return with_prefix("<?xml version=\"1.0\" encoding=\"UTF-8\"?><{p}Page "
                     "xmlns:ofd=\"http://www.ofdspec.org/2016\"><{p}Area><{p}PhysicalBox>"
                     "0 0 210 297</{p}PhysicalBox></{p}Area><{p}Content><{p}Layer ID=\"2\">" +
                         std::string(objects) + "</{p}Layer></{p}Content></{p}Page>",
                     prefix);
}

// One document, Doc_0, whose pages hold these objects in Doc_0/Pages/Page_N/Content.xml.
std::string one_document(const std::vector<std::string>& pages, std::string_view prefix = "ofd:") {
  // The root refers to pages relative to its own folder, "Pages/Page_0/Content.xml", while the
  // archive member needs the full name, "Doc_0/Pages/Page_0/Content.xml". Both come from the same
  // string so that they cannot drift apart.
  zip_builder::Members members;
  std::vector<std::string> locations;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    locations.push_back("Pages/Page_" + std::to_string(i) + "/Content.xml");
    members.emplace_back("Doc_0/" + locations.back(), page_part(pages[i], prefix));
  }
  members.emplace_back("OFD.xml", entry_part({"Doc_0/Document.xml"}, prefix));
  members.emplace_back("Doc_0/Document.xml", root_part(locations, prefix));
  return zip_builder::stored(members);
}

// Goes through the general entry point with the extension. The result is a plain string, so tests
// that must tell "unreadable" from "no text" call ofd_snippet instead.
std::string snippet(const std::string& bytes) { return extract::snippet_from_bytes(bytes, ".ofd"); }

// Also serves the fixture test, where `what` is the file name, `objects` stays empty and
// `expected` is only the beginning of the text.
struct Case {
  const char* what;
  std::string objects;
  std::string expected;
};

TEST(Ofd, PositionsDecideTheGapsBetweenRuns) {
  // The second run has no X and takes 0 from the first; its baseline is 6 lower, more than half of
  // size 4, so a space comes before it. The third has no Y and stays on that line; its X of 12 is
  // where three characters of width 4 end, so it joins.
  const std::string two_lines =
      "<{p}TextObject Boundary=\"10 10 150 20\" Size=\"4\"><{p}TextCode X=\"0\" Y=\"4\">第一行"
      "</{p}TextCode><{p}TextCode Y=\"10\">第二行</{p}TextCode><{p}TextCode X=\"12\">尾"
      "</{p}TextCode></{p}TextObject>";
  // Size 1 scaled by 4 gives characters 4 wide, so the run ends at 10 + 2 * 4 = 18 with its
  // baseline at 10 + 1 * 4 = 14, level with the run after it. Unscaled it would end at 12 and
  // leave a gap.
  const std::string scaled =
      "<{p}TextObject Boundary=\"10 10 150 5\" Size=\"1\" CTM=\"4 0 0 4 0 0\">"
      "<{p}TextCode X=\"0\" Y=\"1\">关于</{p}TextCode></{p}TextObject>";
  // With size 4 the joining limit is 4 / 3, about 1.33: from an end at 18, a start at 19.3 joins
  // and one at 19.4 does not. DeltaX="6" puts three characters at 10, 16 and 20, ending at 24, so
  // a run at 25.5 is 1.5 away and gets a space. "6 six 6" must give the same end; skipping the bad
  // word and using the last 6 would end at 26 and join.
  const Case cases[] = {
      // A Chinese character is as wide as the size: "关于" at 10 ends at 18.
      {"Chinese runs that touch join", obj(10, 10, "关于") + obj(18, 10, "通知"), "关于通知"},
      {"a gap up to a third of the size joins", obj(10, 10, "关于") + obj(19.3, 10, "通知"),
       "关于通知"},
      {"a wider gap is a space", obj(10, 10, "关于") + obj(19.4, 10, "通知"), "关于 通知"},
      // A Latin letter is half as wide: "Information" at 10 ends at 32.
      {"Latin words a half-width space apart",
       obj(10, 10, "Information") + obj(34, 10, "Technology"), "Information Technology"},
      {"a word cut between runs", obj(10, 10, "Infor") + obj(20, 10, "mation"), "Information"},
      {"a new line is a space even where the last one ended",
       obj(10, 10, "第一行") + obj(22, 16, "第二行"), "第一行 第二行"},
      {"a baseline moved by up to half the size stays on the line",
       obj(10, 10, "x") + obj(12, 12, "2"), "x2"},
      {"a run left of the previous one's start is another column",
       obj(60, 10, "右栏") + obj(10, 10, "左栏"), "右栏 左栏"},
      // Without the advances "一二三" would end at 22, four short of the next run.
      {"DeltaX gives the advances", obj(10, 10, "一二三", " DeltaX=\"6 6\"") + obj(26, 10, "四"),
       "一二三四"},
      {"g N v stands for N advances of v",
       obj(10, 10, "一二三", " DeltaX=\"g 2 6\"") + obj(26, 10, "四"), "一二三四"},
      {"characters past the advances listed are their own width",
       obj(10, 10, "一二三", " DeltaX=\"6\"") + obj(25.5, 10, "四"), "一二三 四"},
      {"an advance that is no number ends the list",
       obj(10, 10, "一二三", " DeltaX=\"6 six 6\"") + obj(25.5, 10, "四"), "一二三 四"},
      {"a run without X or Y takes the previous run's", two_lines, "第一行 第二行尾"},
      // "ab" is estimated to end at 14; the boundary says 13.
      {"the boundary bounds the end", obj(10, 10, "ab", " DeltaX=\"2\"", "3") + obj(14.5, 10, "cd"),
       "ab cd"},
      {"a wide boundary does not", obj(10, 10, "ab", " DeltaX=\"2\"") + obj(14.5, 10, "cd"),
       "abcd"},
      {"the CTM scales positions and size", scaled + obj(18, 10, "通知"), "关于通知"},
      {"runs of white space stay white space", obj(10, 10, "甲 \u3000 ") + obj(20, 10, "乙"),
       "甲 乙"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(snippet(one_document({with_prefix(c.objects, "ofd:")})), c.expected) << c.what;
  }
}

TEST(Ofd, ReadsTheRunsOfTextObjectsWhateverTheirPrefix) {
  struct PrefixCase {
    const char* what;
    std::string prefix;
    std::string objects;
    std::string expected;
  };
  // The references left as written are a name XML does not predefine, code point zero, a
  // surrogate, a value past U+10FFFF, digits with a letter among them, and a bare ampersand. In
  // the page block case the characters start at 10, 14 and 18, each where the previous one ends,
  // so a space would mean a block boundary had counted as a gap.
  const PrefixCase cases[] = {
      {"named references", "ofd:", obj(10, 10, "A&amp;B &lt;3&gt; &quot;x&quot; &apos;y&apos;"),
       "A&B <3> \"x\" 'y'"},
      {"numeric references", "ofd:", obj(10, 10, "&#38738;&#x9E3E;&#X4E66;"), "青鸾书"},
      {"references that name no character stay", "ofd:",
       obj(10, 10, "&nbsp;&#0;&#xD800;&#x110000;&#12a;&"), "&nbsp;&#0;&#xD800;&#x110000;&#12a;&"},
      {"CDATA as written", "ofd:", obj(10, 10, "<![CDATA[a<b&amp;]]>c"), "a<b&amp;c"},
      {"comments left out", "ofd:", obj(10, 10, "通<!-- 注 <x> -->知"), "通知"},
      {"no prefix", "", obj(10, 10, "甲"), "甲"},
      {"another prefix", "o:", obj(10, 10, "甲"), "甲"},
      {"objects in page blocks keep their order", "ofd:",
       "<{p}PageBlock ID=\"3\">" + obj(10, 10, "甲") + "</{p}PageBlock>" + obj(14, 10, "乙") +
           "<{p}PageBlock>" + obj(18, 10, "丙") + "</{p}PageBlock>",
       "甲乙丙"},
      {"a run outside a text object is not read", "ofd:",
       "<{p}TextCode X=\"0\" Y=\"4\">外</{p}TextCode>" + obj(10, 10, "甲") +
           "<{p}TextCode X=\"0\" Y=\"4\">外</{p}TextCode>",
       "甲"},
      {"empty objects and runs", "ofd:",
       "<{p}TextObject ID=\"1\" Boundary=\"0 0 1 1\" Size=\"4\"/><{p}TextCode X=\"0\"/>" +
           obj(10, 10, "甲"),
       "甲"},
      {"quoted values may hold '>'", "ofd:",
       "<{p}TextObject ID='1' Boundary='10 10 150 5' Size='4' Name=\"a>b\"><{p}TextCode X='0' "
       "Y='4'>甲</{p}TextCode></{p}TextObject>",
       "甲"},
  };
  for (const PrefixCase& c : cases) {
    // The same prefix goes to the objects and to the parts around them, so the entry, root and
    // page must all be understood under it before any text appears.
    EXPECT_EQ(snippet(one_document({with_prefix(c.objects, c.prefix)}, c.prefix)), c.expected)
        << c.what;
  }
}

TEST(Ofd, FollowsThePackageFromItsEntry) {
  // Both pages put their text at the same position, so the space expected between them comes from
  // the change of page and not from a gap.
  const std::string first = page_part(with_prefix(obj(10, 10, "第一页"), "ofd:"));
  const std::string second = page_part(with_prefix(obj(10, 10, "第二页"), "ofd:"));
  const std::string template_page = page_part(with_prefix(obj(10, 10, "页眉"), "ofd:"));
  struct PackageCase {
    const char* what;
    zip_builder::Members members;
    std::string expected;
  };
  // A location without a leading slash counts from the folder of the part that names it:
  // "../Shared/./Content.xml" in Doc_0 leads to Shared/Content.xml. "../../../P2.xml" climbs more
  // levels than exist and stops at the package root. Blanks and line ends around a location are
  // dropped.
  const PackageCase cases[] = {
      {"pages in the root's order, not their names' order",
       {{"OFD.xml", entry_part({"Doc_0/Document.xml"})},
        {"Doc_0/Document.xml", root_part({"Pages/Page_1/Content.xml", "Pages/Page_0/Content.xml"})},
        {"Doc_0/Pages/Page_0/Content.xml", second},
        {"Doc_0/Pages/Page_1/Content.xml", first}},
       "第一页 第二页"},
      {"locations from the package's root",
       {{"OFD.xml", entry_part({" /Doc_0/Document.xml\r\n"})},
        {"Doc_0/Document.xml", root_part({"/Doc_0/P1.xml", "/P2.xml"})},
        {"Doc_0/P1.xml", first},
        {"P2.xml", second}},
       "第一页 第二页"},
      {"'.' and '..' steps",
       {{"OFD.xml", entry_part({"./Doc_0/Document.xml"})},
        {"Doc_0/Document.xml", root_part({"../Shared/./Content.xml", "../../../P2.xml"})},
        {"Shared/Content.xml", first},
        {"P2.xml", second}},
       "第一页 第二页"},
      {"documents in the entry's order",
       {{"OFD.xml", entry_part({"Doc_1/Document.xml", "Doc_0/Document.xml"})},
        {"Doc_0/Document.xml", root_part({"Page.xml"})},
        {"Doc_1/Document.xml", root_part({"Page.xml"})},
        {"Doc_0/Page.xml", second},
        {"Doc_1/Page.xml", first}},
       "第一页 第二页"},
      {"a missing page is skipped",
       {{"OFD.xml", entry_part({"Doc_0/Document.xml"})},
        {"Doc_0/Document.xml", root_part({"P0.xml", "P1.xml", "P2.xml"})},
        {"Doc_0/P0.xml", first},
        {"Doc_0/P2.xml", second}},
       "第一页 第二页"},
      {"templates and document information are no text",
       {{"OFD.xml", entry_part({"Doc_0/Document.xml"})},
        {"Doc_0/Document.xml",
         root_part({"P0.xml"}, "ofd:", "<ofd:TemplatePage ID=\"2\" BaseLoc=\"T.xml\"/>")},
        {"Doc_0/T.xml", template_page},
        {"Doc_0/P0.xml", first}},
       "第一页"},
  };
  for (const PackageCase& c : cases) {
    EXPECT_EQ(snippet(zip_builder::stored(c.members)), c.expected) << c.what;
  }
}

TEST(Ofd, APackageWithoutItsStructureIsUnreadable) {
  const std::string page = page_part(with_prefix(obj(10, 10, "正文"), "ofd:"));
  const std::string entry = entry_part({"Doc_0/Document.xml"});
  const std::string root = root_part({"P0.xml"});
  struct UnreadableCase {
    const char* what;
    std::string bytes;
    std::optional<std::string> expected;
  };
  // nullopt is expected where the chain from archive to entry to document root breaks. Once a root
  // has been read, having no pages, missing pages or blank pages gives an empty string instead.
  const UnreadableCase cases[] = {
      {"not a ZIP archive", entry, std::nullopt},
      {"no entry part", zip_builder::stored({{"Doc_0/Document.xml", root}, {"Doc_0/P0.xml", page}}),
       std::nullopt},
      {"an entry that names no document",
       zip_builder::stored({{"OFD.xml", entry_part({})}, {"Doc_0/Document.xml", root}}),
       std::nullopt},
      {"a document's root missing",
       zip_builder::stored({{"OFD.xml", entry}, {"Doc_0/P0.xml", page}}), std::nullopt},
      {"a root that lists no pages",
       zip_builder::stored({{"OFD.xml", entry}, {"Doc_0/Document.xml", root_part({})}}),
       std::string()},
      {"every page missing",
       zip_builder::stored({{"OFD.xml", entry}, {"Doc_0/Document.xml", root}}), std::string()},
      {"pages without text",
       zip_builder::stored(
           {{"OFD.xml", entry}, {"Doc_0/Document.xml", root}, {"Doc_0/P0.xml", page_part("")}}),
       std::string()},
  };
  for (const UnreadableCase& c : cases) {
    extract::Document document = extract::Document::in_memory(c.bytes);
    EXPECT_EQ(extract::ofd_snippet(document), c.expected) << c.what;
  }
}

TEST(Ofd, ReadsAtMostTheFirstPages) {
  std::vector<std::string> pages;
  std::string expected;
  // Ten pages more than the limit are built, but the expected text stops at the limit, so reading
  // even one page too many shows up as extra text.
  for (std::size_t i = 1; i <= extract::OFD_MAX_PAGES + 10; ++i) {
    pages.push_back(obj(10, 10, "第" + std::to_string(i) + "页"));
    if (i <= extract::OFD_MAX_PAGES) expected += (i > 1 ? " 第" : "第") + std::to_string(i) + "页";
  }
  for (std::string& page : pages) page = with_prefix(page, "ofd:");
  EXPECT_EQ(snippet(one_document(pages)), expected);
}

TEST(Ofd, ReadsAPageOnlyAsFarAsItsFirstMegabyte) {
  const std::string padding(std::size_t{1} << 20, ' ');
  const std::string text = with_prefix(obj(10, 10, "正文"), "ofd:");
  // Dropping 1000 of the 1,048,576 blanks leaves room for the page's opening markup and the whole
  // text object within the first megabyte. In the next check the blanks alone fill it, so the
  // object starts beyond the part that is read.
  EXPECT_EQ(snippet(one_document({padding.substr(1000) + text})), "正文");
  EXPECT_EQ(snippet(one_document({padding + text})), "");
}

TEST(Ofd, ReadsTheFixtures) {
  const Case cases[] = {
      {"notice.ofd", "",
       "关于开展2024年秋季教师培训的通知 各年级组、教研组： "
       "为提升教师信息技术应用能力（Information Technology Literacy），学校定于9月20日下午在报告厅"},
      {"plan_default_namespace.ofd", "",
       "2024学年科创教育实施方案 一、指导思想 以培养学生创新精神和实践能力为重点，推进STEM课程建设。 "
       "二、工作目标 组建机器人、编程与无人机三个社团。"},
      {"page_missing.ofd", "", "第一页：家长会通知 第三页：请家长准时到校"},
  };
  for (const Case& c : cases) {
    const std::string found = extract::extract_snippet(FIXTURES + c.what, ".ofd");
    // If the text found is shorter than expected, substr returns all of it and the comparison
    // still fails.
    EXPECT_EQ(found.substr(0, c.expected.size()), c.expected) << c.what;
  }
}

}  // namespace

// The package that found the fault: an entry naming one large root, with no pages, tens of
// thousands of times. The root is read once, and the list costs entries of the budget, not reads.
TEST(Ofd, ARootNamedOverAndOverIsReadOnce) {
  // Each element takes 24 bytes, so the 40000 names make about 960,000 bytes, which keeps the
  // entry itself under a megabyte.
  std::string entry = "<?xml version=\"1.0\"?><OFD>";
  for (int i = 0; i < 40000; ++i) entry += "<DocRoot>R.xml</DocRoot>";
  entry += "</OFD>";
  std::string root = root_part({});
  // Blanks after the closing tag bring the root to exactly one megabyte, so a second read of it
  // would clearly exceed the byte bound checked below.
  root.resize(std::size_t{1} << 20, ' ');
  const std::string bytes = zip_builder::stored({{"OFD.xml", entry}, {"R.xml", root}});
  extract::Document document = extract::Document::in_memory(bytes);
  EXPECT_EQ(extract::ofd_snippet(document), "");
  // A fresh Budget holds the starting amounts, so the difference is what this document has
  // decoded: at most the entry and one copy of the root. The check after it shows that the long
  // list was still charged, as objects.
  EXPECT_LE(extract::Budget{}.decoded - document.budget().decoded, entry.size() + root.size());
  EXPECT_LT(document.budget().objects, extract::Budget{}.objects);
}

TEST(Ofd, DocumentsCountAgainstThePartsRead) {
  const std::string page = page_part(with_prefix(obj(10, 10, "正文"), "ofd:"));
  // `empty` documents without pages, each its own root, listed before the one with text.
  const auto package = [&](std::size_t empty, bool text_listed_twice) {
    std::vector<std::string> roots;
    zip_builder::Members members;
    // Each of these roots lists no pages, so it uses up one part and adds no text.
    for (std::size_t i = 0; i < empty; ++i) {
      roots.push_back("E" + std::to_string(i) + ".xml");
      members.emplace_back(roots.back(), root_part({}));
    }
    roots.push_back("Doc/Document.xml");
    // Once its dot steps are resolved, this names the same part as the line above, so it must
    // neither repeat the text nor count as another part.
    if (text_listed_twice) roots.push_back("./Doc/../Doc/Document.xml");
    members.emplace_back("OFD.xml", entry_part(roots));
    members.emplace_back("Doc/Document.xml", root_part({"P.xml"}));
    members.emplace_back("Doc/P.xml", page);
    return zip_builder::stored(members);
  };
  // With OFD_MAX_PARTS - 2 empty roots, the last root and its page bring the count exactly to the
  // limit, which shows that OFD.xml itself is not counted. One more empty root uses up the place
  // the page needed.
  const struct {
    std::size_t empty;
    bool twice;
    std::string expected;
  } cases[] = {
      {0, false, "正文"},
      {0, true, "正文"},                           // the same document, read once
      {extract::OFD_MAX_PARTS - 2, true, "正文"},  // its root and its page are the last parts
      {extract::OFD_MAX_PARTS - 1, false, ""},     // room for its root, none for its page
      {extract::OFD_MAX_PARTS + 100, false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(snippet(package(c.empty, c.twice)), c.expected) << c.empty << " " << c.twice;
  }
}
