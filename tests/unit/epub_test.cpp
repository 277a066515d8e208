// The books under fixtures/epub/ come from tools/make_ofd_epub_fixtures.py: office_* were saved
// by LibreOffice, handbook.epub is laid out by the script. The other packages are built here.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "extract/document.h"
#include "extract/epub.h"
#include "extract/extract.h"

#include "zip_builder.h"

namespace {

// Ends in a slash because the tests append bare file names. QL_FIXTURES has to be a macro that the
// build defines as a string.
const std::string FIXTURES = std::string(QL_FIXTURES) + "/epub/";

// The path named here has to match the one under which book() stores the package document. It also
// makes OEBPS/ the folder that the hrefs in the manifest are relative to.
const std::string CONTAINER =
    "<?xml version=\"1.0\"?><container version=\"1.0\" "
    "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
    "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
    "</rootfiles></container>";

// A content document whose head's title is the book's, as many producers write it.
std::string page(std::string_view body) {
  // The head's title is the same 书名 as in the package metadata. No expected snippet contains it,
  // so a title that leaked from either place would fail the tests.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE html><html "
         "xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>书名</title></head><body>" +
         std::string(body) + "</body></html>";
}

// The values go into the XML as they are, so a caller must escape them itself, as the href
// "b&amp;c%2.xhtml" does.
std::string item(std::string_view id, std::string_view href,
                 std::string_view type = "application/xhtml+xml") {
  return "<item id=\"" + std::string(id) + "\" href=\"" + std::string(href) + "\" media-type=\"" +
         std::string(type) + "\"/>";
}

std::string package_document(std::string_view manifest, std::string_view spine) {
  return "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
         "<metadata><dc:title xmlns:dc=\"http://purl.org/dc/elements/1.1/\">书名</dc:title>"
         "</metadata><manifest>" +
         std::string(manifest) + "</manifest><spine>" + std::string(spine) + "</spine></package>";
}

// A book with the usual container, its package document at OEBPS/content.opf, and these parts.
std::string book(const std::string& opf, zip_builder::Members parts) {
  // The mimetype entry goes in front because the EPUB container format wants it first in the
  // archive. `parts` is a copy, so a caller can use one list for several books.
  parts.insert(parts.begin(), {{"mimetype", "application/epub+zip"},
                               {"META-INF/container.xml", CONTAINER},
                               {"OEBPS/content.opf", opf}});
  return zip_builder::stored(parts);
}

// Goes through the choice of reader by extension, as a real file would, and returns a plain
// string. A book that cannot be read is therefore not told apart from one without text; tests that
// need the difference call epub_snippet.
std::string snippet(const std::string& bytes) {
  return extract::snippet_from_bytes(bytes, ".epub");
}

TEST(Epub, ReadsTheSpineInOrder) {
  // Manifest and archive both list a before b, so only the spine can put 乙 first.
  const std::string two_items = item("a", "a.xhtml") + item("b", "b.xhtml");
  const zip_builder::Members two_parts = {{"OEBPS/a.xhtml", page("<p>甲</p>")},
                                          {"OEBPS/b.xhtml", page("<p>乙</p>")}};
  struct Case {
    const char* what;
    std::string bytes;
    std::string expected;
  };
  // Parts to be skipped hold readable text, so reading one by mistake shows: a.jpg is really a
  // page saying 图片, left out for its media type. For the URL row, "../Text/" climbs out of OEBPS/
  // and the escapes decode to Text/第1章.xhtml, while in "b&amp;c%2.xhtml" the reference becomes "&"
  // and the incomplete escape "%2" stays as written. References in the body's text, unlike those
  // in hrefs, are not decoded.
  const Case cases[] = {
      {"the spine's order, not the manifest's",
       book(package_document(two_items, "<itemref idref=\"b\"/><itemref idref=\"a\"/>"), two_parts),
       "乙 甲"},
      {"a document read again where the spine lists it again",
       book(package_document(two_items, "<itemref idref=\"a\"/><itemref idref=\"a\"/>"), two_parts),
       "甲 甲"},
      {"the head stays out, the body follows the web-page rule",
       book(package_document(item("a", "a.xhtml"), "<itemref idref=\"a\"/>"),
            {{"OEBPS/a.xhtml", page("<style>p{}</style><h1>第一章</h1><script>var x = 1;</script>"
                                    "<p>A&amp;B&nbsp;C</p>")}}),
       "第一章 A&amp;B&nbsp;C"},
      {"hrefs are URLs: percent escapes and references decoded, relative to the package's folder",
       book(package_document(item("a", "../Text/%E7%AC%AC1%E7%AB%A0.xhtml") +
                                 item("b", "b&amp;c%2.xhtml"),
                             "<itemref idref=\"a\"/><itemref idref=\"b\"/>"),
            {{"Text/第1章.xhtml", page("<p>甲</p>")}, {"OEBPS/b&c%2.xhtml", page("<p>乙</p>")}}),
       "甲 乙"},
      {"what is outside the linear order, no XHTML, unlisted or missing is skipped",
       book(package_document(item("cover", "cover.xhtml") + item("img", "a.jpg", "image/jpeg") +
                                 item("gone", "gone.xhtml") + item("a", "a.xhtml"),
                             "<itemref idref=\"cover\" linear=\"no\"/><itemref idref=\"img\"/>"
                             "<itemref idref=\"unlisted\"/><itemref idref=\"gone\"/>"
                             "<itemref idref=\"a\" linear=\"yes\"/>"),
            {{"OEBPS/cover.xhtml", page("<p>封面</p>")},
             {"OEBPS/a.jpg", page("<p>图片</p>")},
             {"OEBPS/a.xhtml", page("<p>正文</p>")}}),
       "正文"},
      {"a navigation document only from the spine",
       book(package_document(item("nav", "nav.xhtml") + item("a", "a.xhtml"),
                             "<itemref idref=\"a\"/>"),
            {{"OEBPS/nav.xhtml", page("<nav><ol><li>目录</li></ol></nav>")},
             {"OEBPS/a.xhtml", page("<p>正文</p>")}}),
       "正文"},
      {"documents without text add nothing",
       book(package_document(two_items, "<itemref idref=\"a\"/><itemref idref=\"b\"/>"),
            {{"OEBPS/a.xhtml", page("<img src=\"cover.jpg\"/>")},
             {"OEBPS/b.xhtml", page("<p>正文</p>")}}),
       "正文"},
      // 关于通知 in GBK, as a page saved on Chinese Windows would be.
      {"a document in GBK",
       book(package_document(item("a", "a.html", "text/html"), "<itemref idref=\"a\"/>"),
            {{"OEBPS/a.html",
              "<html><body><p>\xB9\xD8\xD3\xDA\xCD\xA8\xD6\xAA</p></body></html>"}}),
       "关于通知"},
  };
  for (const Case& c : cases) EXPECT_EQ(snippet(c.bytes), c.expected) << c.what;
}

TEST(Epub, FindsThePackageDocumentThroughTheContainer) {
  const std::string opf = package_document(item("a", "a.xhtml"), "<itemref idref=\"a\"/>");
  const std::string text = page("<p>正文</p>");
  const auto container = [](std::string_view rootfiles) {
    return "<container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>" +
           std::string(rootfiles) + "</rootfiles></container>";
  };
  struct Case {
    const char* what;
    zip_builder::Members members;
    // No value means the bytes could not be read as a book; an empty string means the book was
    // read and holds no text, as with the empty spine.
    std::optional<std::string> expected;
  };
  // In the second row the root file without a path is passed over, and %E4%B9%A6 in single quotes
  // decodes to the folder 书. The archive holds no other.opf, so choosing the last root file would
  // give no value.
  const Case cases[] = {
      {"a package document at the root",
       {{"META-INF/container.xml", container("<rootfile full-path=\"content.opf\"/>")},
        {"content.opf", opf},
        {"a.xhtml", text}},
       "正文"},
      {"the first root file that names a path",
       {{"META-INF/container.xml",
         container("<rootfile media-type=\"x\"/><rootfile full-path='%E4%B9%A6/book.opf'/>"
                   "<rootfile full-path=\"other.opf\"/>")},
        {"书/book.opf", opf},
        {"书/a.xhtml", text}},
       "正文"},
      {"no container", {{"OEBPS/content.opf", opf}, {"OEBPS/a.xhtml", text}}, std::nullopt},
      {"a container without a root file",
       {{"META-INF/container.xml", container("")}, {"OEBPS/content.opf", opf}}, std::nullopt},
      {"the package document missing",
       {{"META-INF/container.xml", CONTAINER}, {"OEBPS/a.xhtml", text}}, std::nullopt},
      {"an empty spine",
       {{"META-INF/container.xml", CONTAINER},
        {"OEBPS/content.opf", package_document(item("a", "a.xhtml"), "")},
        {"OEBPS/a.xhtml", text}},
       std::string()},
  };
  for (const Case& c : cases) {
    const std::string bytes = zip_builder::stored(c.members);
    extract::Document document = extract::Document::in_memory(bytes);
    EXPECT_EQ(extract::epub_snippet(document), c.expected) << c.what;
  }
  // The bare page has text that another reader could find, but this reader must still report that
  // it has no book.
  const std::string not_a_zip = page("<p>正文</p>");
  extract::Document document = extract::Document::in_memory(not_a_zip);
  EXPECT_EQ(extract::epub_snippet(document), std::nullopt);
}

TEST(Epub, TriesAtMostTheFirstContentDocuments) {
  std::string manifest, spine, expected;
  zip_builder::Members parts;
  // Five documents more than the limit, numbered from 1 so that each one's text tells which were
  // read.
  for (std::size_t i = 1; i <= extract::EPUB_MAX_CONTENT_DOCUMENTS + 5; ++i) {
    const std::string id = "c" + std::to_string(i);
    manifest += item(id, id + ".xhtml");
    spine += "<itemref idref=\"" + id + "\"/>";
    parts.emplace_back("OEBPS/" + id + ".xhtml", page("<p>" + std::to_string(i) + "</p>"));
    if (i <= extract::EPUB_MAX_CONTENT_DOCUMENTS) {
      // The numbers are joined by single spaces, as the reader joins documents. With snippets cut
      // at 200 characters, this expected text fits only up to a limit of 70: 17 characters for 1
      // to 9, then 3 for each later number.
      expected += (i > 1 ? " " : "") + std::to_string(i);
    }
  }
  EXPECT_EQ(snippet(book(package_document(manifest, spine), parts)), expected);
}

TEST(Epub, ReadsTheFixtures) {
  const struct {
    const char* name;
    std::string start;
  } cases[] = {
      {"handbook.epub",
       "致新同学 欢迎来到青鸾实验学校！ 第一章 入学须知 新生报到时间为8月30日。 "
       "第二章 作息时间 上午8:00上课。"},
      {"office_notice.epub",
       "关于开展2024年秋季教师培训的通知 各年级组、教研组： "
       "为提升教师信息技术应用能力（Information Technology Literacy），"},
      {"office_plan.epub",
       "2024学年科创教育实施方案 一、指导思想 以培养学生创新精神和实践能力为重点"},
  };
  for (const auto& c : cases) {
    const std::string found = extract::extract_snippet(FIXTURES + c.name, ".epub");
    // Only the beginning is compared, counted in bytes of UTF-8. A snippet shorter than `start`
    // gives a shorter substring and fails the comparison without throwing.
    EXPECT_EQ(found.substr(0, c.start.size()), c.start) << c.name;
  }
  // LibreOffice starts a document at each top heading; the second one's text follows the first's.
  const std::string notice = extract::extract_snippet(FIXTURES + "office_notice.epub", ".epub");
  // The searched text spans the join: 参加。 ends one content document and 培训安排 is the heading that
  // opens the next.
  EXPECT_NE(notice.find("参加。 培训安排 培训内容："), std::string::npos) << notice;
}

// Hostile chapters: one that opens with an inline picture longer than the part's read, whose
// cut tag held a page of Base64, and a picture filed under a chapter's name.
TEST(Epub, CutTagsAndBinaryChaptersGiveNoText) {
  // The text after the picture lies beyond what is read of the part, so it is missing from the
  // expected snippet as well.
  const std::string picture =
      "<img src=\"data:image/png;base64," + std::string(1100000, 'Q') + "\"/><p>图后的文字</p>";
  // The length 12 is needed because the literal contains zero bytes: built from the pointer alone,
  // the string would end at the first of them and be empty.
  std::string png = "\x89PNG\r\n\x1a\n" + std::string("\0\0\0\rIHDR\0\0\0\x10", 12);
  // Readable words after the binary bytes, in a part the manifest calls XHTML: neither the media
  // type nor the presence of text may get this chapter into the snippet.
  png += "正文 like text";
  const std::string opf =
      package_document(item("a", "a.xhtml") + item("b", "b.xhtml") + item("c", "c.xhtml"),
                       "<itemref idref=\"a\"/><itemref idref=\"b\"/><itemref idref=\"c\"/>");
  const std::string bytes = book(opf, {{"OEBPS/a.xhtml", page(picture)},
                                       {"OEBPS/b.xhtml", png},
                                       {"OEBPS/c.xhtml", page("<p>第二章 正文</p>")}});
  // The third chapter's text shows that reading goes on after two chapters that give nothing.
  EXPECT_EQ(snippet(bytes), "第二章 正文");
}

}  // namespace
