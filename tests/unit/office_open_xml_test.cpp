// Word and PowerPoint packages built to break the snippet: parts longer than the bytes read of
// them, cut inside a tag, and parts that hold no XML at all.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "extract/extract.h"
#include "zip_builder.h"

namespace {

// `head`, blanks, then `tail`, sized so that a read of `limit` bytes ends `into_tail` bytes into
// `tail`.
std::string cut_inside(const std::string& head, const std::string& tail, std::size_t limit,
                       std::size_t into_tail) {
  return head + std::string(limit - into_tail - head.size(), ' ') + tail;
}

// A slide's text stands in the shapes of its shape tree.
const std::string SHAPE_TREE = "<p:sld><p:cSld><p:spTree>";

// Bytes of a picture: the signature, zeros and a few runs that look like text.
std::string picture_bytes() {
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06", 26);
  return png + "tEXtComment\0年度 <w:t>x</w:t> IDAT" + std::string(64, '\0');
}

TEST(OfficeOpenXml, ATagCutByTheReadLimitIsNoText) {
  constexpr std::size_t WORD_BODY_BYTES = 400000, SLIDE_BYTES = 80000;
  const std::string paragraph = "<w:document><w:body><w:p><w:r><w:t>年度工作总结</w:t></w:r></w:p>";
  const std::string body =
      cut_inside(paragraph, "<w:p w:rsidR=\"00A1\" w:rsidRDefault=\"00A1\"/>", WORD_BODY_BYTES, 15);
  EXPECT_EQ(
      extract::snippet_from_bytes(zip_builder::stored({{"word/document.xml", body}}), ".docx"),
      "年度工作总结");

  const std::string slide =
      cut_inside(SHAPE_TREE + "<p:sp><p:txBody><a:p><a:r><a:t>年度工作总结</a:t>",
                 "<a:pt x=\"1000\" y=\"1000\"/>", SLIDE_BYTES, 18);
  EXPECT_EQ(
      extract::snippet_from_bytes(zip_builder::stored({{"ppt/slides/slide1.xml", slide}}), ".pptx"),
      "年度工作总结");
}

TEST(OfficeOpenXml, APartThatIsNoXmlGivesNoText) {
  EXPECT_EQ(extract::snippet_from_bytes(
                zip_builder::stored({{"word/document.xml", picture_bytes()}}), ".docx"),
            "");
  const std::string slides =
      zip_builder::stored({{"ppt/slides/slide1.xml", picture_bytes()},
                           {"ppt/slides/slide2.xml",
                            SHAPE_TREE + "<p:sp><p:txBody><a:p><a:r><a:t>第二页</a:t></a:r>"
                                         "</a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>"}});
  EXPECT_EQ(extract::snippet_from_bytes(slides, ".pptx"), "第二页");
  // A part saved in UTF-16 is text.
  std::string utf16 = "\xFF\xFE";
  for (const char16_t unit : std::u16string(u"<w:p><w:t>通知</w:t></w:p>")) {
    utf16 += static_cast<char>(unit & 0xFF);
    utf16 += static_cast<char>(unit >> 8);
  }
  EXPECT_EQ(
      extract::snippet_from_bytes(zip_builder::stored({{"word/document.xml", utf16}}), ".docx"),
      "通知");
}

}  // namespace
