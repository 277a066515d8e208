/*
 * Runs Word and slide XML, put together from string helpers, through the text extraction and
 * compares the result with what a reader of the page would see. Word cases are wrapped by body()
 * and given to word_text; slide cases are built from shape() or placeholder_shape(), wrapped by
 * slide() and given to slide_text. Placeholder positions flow from master to layout to slide, so
 * they have to be read in that order. ListNumbers keeps running counts between calls, so the order
 * in which labels are asked for is part of what is checked.
 */
#include "extract/ooxml_text.h"
#include "extract/word_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Only the prefix w is declared, while the cases also use wp, mc, wps and v. They therefore count
// on the extraction accepting undeclared prefixes, as a strict namespace parser would not.
std::string body(std::string_view paragraphs) {
  return "<w:document xmlns:w=\"w\"><w:body>" + std::string(paragraphs) + "</w:body></w:document>";
}

// Each paragraph's text ends in one newline, so a missing or doubled paragraph end shows up as a
// mismatch just as wrong text does.
TEST(WordText, OnlyTheTextAReaderSees) {
  struct Case {
    std::string_view name;
    std::string_view xml;
    std::string_view text;
  };
  // In the field case both instrText runs vanish, also the one nested after the separator, and
  // only the result stays. In the hidden case a vanish element with the value 0 switches hiding
  // off, so its mere presence must not hide a run. The note ids 2, 3 and 4 come out as 1, * and 2:
  // numbers are counted in reading order rather than taken from the id, and a note with a custom
  // mark uses none up. Endnotes count apart, in small Roman numerals, hence the final i.
  const Case cases[] = {
      {"runs join, paragraphs part",
       "<w:p><w:r><w:t>通</w:t></w:r><w:r><w:t>知</w:t></w:r></w:p>"
       "<w:p><w:r><w:t>全体教师</w:t></w:r></w:p>",
       "通知\n全体教师\n"},
      {"a drawing's position",
       "<w:p><w:r><w:drawing><wp:anchor><wp:positionH><wp:posOffset>2501900</wp:posOffset>"
       "</wp:positionH></wp:anchor></w:drawing></w:r><w:r><w:t>兹证明</w:t></w:r></w:p>",
       "兹证明\n"},
      {"a field's instruction, its result kept",
       "<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>TOC \\o \"1-3\" "
       "\\h</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>一、"
       "风险识别</w:t></w:r><w:r><w:instrText> PAGEREF _Toc1 \\h </w:instrText></w:r>"
       "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>",
       "一、风险识别\n"},
      {"a ruby reading",
       "<w:p><w:r><w:ruby><w:rt><w:r><w:t>とうきょう</w:t></w:r></w:rt>"
       "<w:rubyBase><w:r><w:t>東京</w:t></w:r></w:rubyBase></w:ruby></w:r></w:p>",
       "東京\n"},
      {"deleted and moved-away text",
       "<w:p><w:del><w:r><w:delText>旧</w:delText></w:r></w:del><w:ins><w:r><w:t>新</w:t></w:r>"
       "</w:ins><w:moveFrom><w:r><w:t>搬走</w:t></w:r></w:moveFrom><w:moveTo><w:r><w:t>搬来</w:t>"
       "</w:r></w:moveTo></w:p>",
       "新搬来\n"},
      {"hidden runs",
       "<w:p><w:r><w:rPr><w:vanish/></w:rPr><w:t>隐藏</w:t></w:r>"
       "<w:r><w:rPr><w:vanish w:val=\"0\"/></w:rPr><w:t>可见</w:t></w:r></w:p>",
       "可见\n"},
      {"tab stops are no tabs, a run's tab and break are blanks",
       "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" "
       "w:pos=\"420\"/></w:tabs></w:pPr><w:r><w:t>甲</w:t>"
       "<w:tab/><w:t>乙</w:t><w:br/><w:t>丙</w:t></w:r></w:p>",
       "甲 乙 丙\n"},
      {"a text box once, after the page's flow",
       "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wps:txbx>"
       "<w:txbxContent><w:p><w:r><w:t>文本框</w:t></w:r></w:p></w:txbxContent></wps:txbx>"
       "</w:drawing></mc:Choice><mc:Fallback><w:pict><v:textbox><w:txbxContent><w:p><w:r>"
       "<w:t>文本框</w:t></w:r></w:p></w:txbxContent></v:textbox></w:pict></mc:Fallback>"
       "</mc:AlternateContent></w:r><w:r><w:t>正文</w:t></w:r></w:p>",
       "正文\n\n文本框\n"},
      {"note marks as the page shows them",
       "<w:p><w:r><w:t>见注</w:t></w:r><w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/>"
       "</w:rPr><w:footnoteReference w:id=\"2\"/></w:r><w:r><w:footnoteReference "
       "w:customMarkFollows=\"1\" w:id=\"3\"/><w:t>*</w:t></w:r><w:r><w:footnoteReference "
       "w:id=\"4\"/></w:r><w:r><w:endnoteReference w:id=\"1\"/></w:r></w:p>",
       "见注1*2i\n"},
      {"references decoded",
       "<w:p><w:r><w:t xml:space=\"preserve\">A &amp; B &#x4E2D;</w:t></w:r></w:p>", "A & B 中\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(extract::word_text(body(c.xml)), c.text) << c.name;
  // A part cut by the read limit: text up to the cut counts, a tag cut short ends the walk.
  EXPECT_EQ(extract::word_text("<w:p><w:r><w:t>完整</w:t></w:r></w:p><w:p><w:r><w:t>半截"),
            "完整\n半截");
  // The second paragraph is cut before it has any text, so it adds nothing, not even a newline. In
  // the check above, the last newline is absent because the end of that paragraph was never read.
  EXPECT_EQ(extract::word_text("<w:p><w:r><w:t>完整</w:t></w:r></w:p><w:p><w:r w:rsidR=\"00"),
            "完整\n");
}

// The shape tree carries an offset of 0, 0 of its own, as real slides do. It belongs to the whole
// tree and must not be taken for the place of the first shape.
std::string slide(std::string_view shapes) {
  return "<p:sld><p:cSld><p:spTree><p:nvGrpSpPr/><p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
         "</a:xfrm></p:grpSpPr>" +
         std::string(shapes) + "</p:spTree></p:cSld></p:sld>";
}

// An empty placeholder leaves out the ph element and an empty offset leaves out the xfrm, so by
// default the result is an ordinary shape with no place of its own.
std::string shape(std::string_view text, std::string_view placeholder = "",
                  std::string_view offset = "") {
  std::string out = "<p:sp><p:nvSpPr><p:nvPr>";
  if (!placeholder.empty()) out += "<p:ph type=\"" + std::string(placeholder) + "\"/>";
  out += "</p:nvPr></p:nvSpPr><p:spPr>";
  if (!offset.empty()) out += "<a:xfrm>" + std::string(offset) + "</a:xfrm>";
  out += "</p:spPr><p:txBody><a:p><a:r><a:t>" + std::string(text) +
         "</a:t></a:r></a:p></p:txBody></p:sp>";
  return out;
}

// A shape's offset, and its size when it has a height.
std::string at(int x, int y, int height = -1) {
  std::string out = "<a:off x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/>";
  // A height of 0 still writes a size; only a negative one leaves the element out. The width is
  // the same for all boxes, so it can't be what tells two cases apart.
  if (height >= 0) out += "<a:ext cx=\"3000\" cy=\"" + std::to_string(height) + "\"/>";
  return out;
}

// A placeholder shape whose <p:ph> carries `attributes`, at `offset` when one is given.
std::string placeholder_shape(std::string_view text, std::string_view attributes,
                              std::string_view offset = "") {
  // The attributes are pasted in as they are, so the caller writes the quotes. Unlike shape(),
  // this allows an index, with or without a type.
  std::string out =
      "<p:sp><p:nvSpPr><p:nvPr><p:ph " + std::string(attributes) + "/></p:nvPr></p:nvSpPr><p:spPr>";
  if (!offset.empty()) out += "<a:xfrm>" + std::string(offset) + "</a:xfrm>";
  return out + "</p:spPr><p:txBody><a:p><a:r><a:t>" + std::string(text) +
         "</a:t></a:r></a:p></p:txBody></p:sp>";
}

// The slide fixes two shapes at y 1000 and y 4000 and gives its body placeholder no offset. Where
// the body text lands therefore tells which place was used: 3000 from the layout falls between
// them, 5000 from the master falls below both, and no place at all puts it straight after the
// title.
TEST(SlideText, PlaceholdersWithoutAPlaceStandWhereTheirLayoutPutsThem) {
  const std::string master =
      slide(placeholder_shape("", "type=\"title\"", "<a:off x=\"0\" y=\"100\"/>") +
            placeholder_shape("", "type=\"body\" idx=\"1\"", "<a:off x=\"0\" y=\"5000\"/>"));
  // The master is read first because each layout below is resolved against its places.
  const extract::PlaceholderPlaces from_master = extract::placeholder_places(master);
  struct Case {
    std::string_view name;
    std::string layout;
    std::string_view slide_placeholder;
    std::string_view text;
  };
  // In the second case the layout names index 1 without an offset, so the master's 5000 applies
  // and the body comes last. In the fourth the layout has only index 7. The master does place
  // index 1 at 5000, yet the body stands after the title: the master is asked only through a
  // placeholder that the layout has.
  const Case cases[] = {
      {"by index, from the layout",
       slide(placeholder_shape("", "idx=\"1\"", "<a:off x=\"0\" y=\"3000\"/>")), "idx=\"1\"",
       "标题\n\n上方\n\n正文\n\n下方\n"},
      {"a layout placeholder without a place takes its master's",
       slide(placeholder_shape("", "idx=\"1\"")), "idx=\"1\"", "标题\n\n上方\n\n下方\n\n正文\n"},
      {"by type when the slide's placeholder has no index",
       slide(placeholder_shape("", "type=\"body\"", "<a:off x=\"0\" y=\"3000\"/>")),
       "type=\"body\"", "标题\n\n上方\n\n正文\n\n下方\n"},
      {"a placeholder its layout does not place stands right after the title",
       slide(placeholder_shape("", "idx=\"7\"", "<a:off x=\"0\" y=\"3000\"/>")), "idx=\"1\"",
       "标题\n\n正文\n\n上方\n\n下方\n"},
  };
  for (const Case& c : cases) {
    // The shapes are written in an order that matches none of the expected texts, so output in
    // plain file order fails each case.
    const std::string xml =
        slide(shape("下方", "", "<a:off x=\"0\" y=\"4000\"/>") +
              placeholder_shape("正文", c.slide_placeholder) + shape("标题", "title") +
              shape("上方", "", "<a:off x=\"0\" y=\"1000\"/>"));
    EXPECT_EQ(extract::slide_text(xml, extract::placeholder_places(c.layout, from_master)), c.text)
        << c.name;
  }
}

// The title leads wherever it stands in the file, the slide number closes, and the rest follows by
// position. Shapes are parted by a blank line.
TEST(SlideText, TitleFirstThenShapesAsPlacedThenFooters) {
  // A table frame keeps its offset in a p:xfrm, not in the a:xfrm of ordinary shapes. The style id
  // is character data inside the table and must stay out of the text, which is made of a:t
  // content.
  const std::string table =
      "<p:graphicFrame><p:xfrm><a:off x=\"100\" y=\"3000\"/></p:xfrm><a:graphic><a:graphicData>"
      "<a:tbl><a:tblPr><a:tableStyleId>{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}</a:tableStyleId>"
      "</a:tblPr><a:tr><a:tc><a:txBody><a:p><a:r><a:t>表格</a:t></a:r></a:p></a:txBody></a:tc>"
      "</a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
  struct Case {
    std::string_view name;
    std::string shapes;
    std::string_view text;
  };
  // In the case of boxes side by side, 左栏 starts 300 below 右栏, whose height is 800, and still
  // shares its line, so x 100 is read before x 5000. 下一行 starts 401 below and opens a new line
  // although its x is smallest. In the frame case the inner box starts 600 below a frame 9000
  // high, and the frame's height alone must not join them. In the group case the children keep
  // file order despite their offsets of 900 and 60, as only the group's own 50 is compared with
  // the 100 outside.
  const Case cases[] = {
      {"a table and a footer before the title in the file",
       table + shape("第 3 页", "sldNum", "<a:off x=\"0\" y=\"9000\"/>") +
           shape("年度总结", "title") + shape("正文", "body"),
       "年度总结\n\n正文\n\n表格\n\n第 3 页\n"},
      {"shapes top to bottom, left to right",
       shape("右下", "", "<a:off x=\"500\" y=\"800\"/>") +
           shape("左下", "", "<a:off x=\"10\" y=\"800\"/>") +
           shape("顶部", "", "<a:off x=\"900\" y=\"20\"/>"),
       "顶部\n\n左下\n\n右下\n"},
      {"boxes side by side a little out of line read left to right",
       shape("右栏", "", at(5000, 1000, 800)) + shape("左栏", "", at(100, 1300, 800)) +
           shape("下一行", "", at(0, 1401, 100)) + shape("无高", "", at(9000, 0)) +
           shape("同行", "", at(10, 0)),
       "同行\n\n无高\n\n左栏\n\n右栏\n\n下一行\n"},
      {"a tall frame drawn around boxes takes none of them into its line",
       shape("框内", "", at(100, 700, 800)) + shape("外框", "", at(500, 100, 9000)),
       "外框\n\n框内\n"},
      {"the centred title of a title slide",
       shape("副标题", "subTitle") + shape("封面", "ctrTitle"), "封面\n\n副标题\n"},
      {"a group is one shape at its place",
       "<p:grpSp><p:nvGrpSpPr/><p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"50\"/></a:xfrm></p:grpSpPr>" +
           shape("组内一", "", "<a:off x=\"0\" y=\"900\"/>") +
           shape("组内二", "", "<a:off x=\"0\" y=\"60\"/>") + "</p:grpSp>" +
           shape("组外", "", "<a:off x=\"0\" y=\"100\"/>"),
       "组内一\n组内二\n\n组外\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(extract::slide_text(slide(c.shapes)), c.text) << c.name;
}

}  // namespace

namespace {

// A numbering part: list 5 numbers "1)" with "a." below it, list 6 counts in Chinese from 三,
// list 7 is bulleted, and list 8 shares list 5's definition but counts on its own.
const std::string NUMBERING =
    "<w:numbering>"
    "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
    "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1)\"/></w:lvl>"
    "<w:lvl w:ilvl=\"1\"><w:start w:val=\"1\"/><w:numFmt w:val=\"lowerLetter\"/>"
    "<w:lvlText w:val=\"%1.%2.\"/></w:lvl></w:abstractNum>"
    "<w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"3\"/>"
    "<w:numFmt w:val=\"chineseCounting\"/><w:lvlText w:val=\"（%1）\"/></w:lvl></w:abstractNum>"
    "<w:abstractNum w:abstractNumId=\"2\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/>"
    "<w:lvlText w:val=\"\xEF\x82\xB7\"/></w:lvl></w:abstractNum>"
    "<w:num w:numId=\"5\"><w:abstractNumId w:val=\"0\"/></w:num>"
    "<w:num w:numId=\"6\"><w:abstractNumId w:val=\"1\"/></w:num>"
    "<w:num w:numId=\"7\"><w:abstractNumId w:val=\"2\"/></w:num>"
    "<w:num w:numId=\"8\"><w:abstractNumId w:val=\"0\"/></w:num>"
    "</w:numbering>";

// All steps use one object, so each label depends on those before it. Going back to level 0 of
// list 5 gives 2) and restarts the level below, hence 2.a. and not 2.c. List 8 still begins at 1)
// while list 5 stands at 2, since counts belong to the list and not to the shared definition.
// Bullets, the unknown list 9 and the undefined level 9 give an empty label.
TEST(ListNumbers, CountAsWordDrawsThem) {
  extract::ListNumbers lists(NUMBERING);
  const std::pair<std::pair<std::string_view, int>, std::string_view> steps[] = {
      {{"5", 0}, "1)"},   {{"5", 1}, "1.a."}, {{"5", 1}, "1.b."}, {{"5", 0}, "2)"},
      {{"5", 1}, "2.a."}, {{"6", 0}, "（三）"}, {{"6", 0}, "（四）"}, {{"7", 0}, ""},
      {{"8", 0}, "1)"},   {{"9", 0}, ""},     {{"5", 9}, ""},
  };
  for (const auto& [at, label] : steps) {
    EXPECT_EQ(lists.next(at.first, at.second), label) << at.first << "/" << at.second;
  }
  // A part that is no numbering part numbers nothing.
  extract::ListNumbers none("<w:document>");
  EXPECT_EQ(none.next("5", 0), "");
}

// A label is put before the paragraph's text with one blank between them. Paragraphs without
// numbering properties neither show a number nor move the count.
TEST(WordText, NumberedParagraphsStartWithTheirNumbers) {
  // word_text draws its labels from this object, which holds the counts, so it is made fresh here
  // and starts at 1).
  extract::ListNumbers lists(NUMBERING);
  const std::string item = "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"5\"/>"
                           "</w:numPr></w:pPr><w:r><w:t>禁止交头接耳</w:t></w:r></w:p>";
  const std::string plain = "<w:p><w:r><w:t>期末考试</w:t></w:r></w:p>";
  EXPECT_EQ(extract::word_text(body(plain + item + item), &lists),
            "期末考试\n1) 禁止交头接耳\n2) 禁止交头接耳\n");
  // Without the numbering part the text is as before.
  EXPECT_EQ(extract::word_text(body(plain + item)), "期末考试\n禁止交头接耳\n");
}

}  // namespace
