
#include "extract/pdf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/extract.h"
#include "extract/recovery.h"
#include "one_page_pdf.h"
#include "platform/platform.h"

namespace {

const std::string kFixtures = std::string(QL_FIXTURES) + "/";

std::string bytes_of(const std::string& name) {
  const std::optional<std::string> bytes = platform::read_file(kFixtures + name);
  EXPECT_TRUE(bytes) << name;
  return bytes.value_or(std::string());
}

TEST(PdfSnippet, ReadsThePagesTextOrLeavesTheFileToTheFallback) {
  const struct {
    const char* file;
    std::optional<std::string> expected;  // nullopt: the reader leaves the file to the fallback
  } cases[] = {
      {"pdf_documents/gbk_euc_h.pdf", "关于开展教师培训的通知 全体教师：请于周五下午参加培训。"},
      {"pdf_documents/incremental_update.pdf", "Final agenda for the staff meeting"},
      // East Asian fonts in the forms their producers write (see make_pdf_documents.py).
      {"pdf_documents/shift_jis_90ms_rksj.pdf",
       "教員研修のお知らせ 全職員は金曜日の午後に参加してください。"},
      {"pdf_documents/big5_eten_b5.pdf", "關於開展教師培訓的通知 全體教師：請於週五下午參加培訓。"},
      {"pdf_documents/euc_kr_ksc_euc.pdf",
       "교사 연수 안내 모든 교사는 금요일 오후에 참석하십시오."},
      {"pdf_documents/tounicode_cidrange.pdf", "甲方：青鸾文具有限公司（盖章）"},
      {"pdf_documents/tounicode_identity_h.pdf",
       "教員研修のお知らせ 全職員は金曜日の午後に参加してください。"},
      {"pdf_documents/korea1_usecmap.pdf",
       "교사 연수 안내 모든 교사는 금요일 오후에 참석하십시오."},
      // Encrypted, but the empty password opens it.
      {"pdf/crypt_rc4_40.pdf",
       "关于召开期末教学工作会议的通知 各教研组：定于1 "
       "月10日下午三点在三楼会议室召开期末教学工作会议，请准时参加。 教务处"},
      // Only a picture: read, and no text in it.
      {"pdf_documents/scanned_page.pdf", ""},
      // A real password is needed; not a PDF at all.
      {"pdf/crypt_user_rc4_128.pdf", std::nullopt},
      {"extract/office_text.doc", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string bytes = bytes_of(c.file);
    extract::Document document = extract::Document::in_memory(bytes);
    EXPECT_EQ(extract::pdf_snippet(document), c.expected) << c.file;
  }
}

TEST(PdfSnippet, FilesTheReaderLeavesGetTheRecoveredRuns) {
  const std::string bytes = bytes_of("pdf/crypt_user_rc4_128.pdf");
  extract::Document document = extract::Document::in_memory(bytes);
  EXPECT_EQ(extract::snippet_from_bytes(bytes, ".pdf"),
            extract::pdf_recovery_snippet(document).value_or(""));
  // A Word file under a PDF's name is read as what it is.
  EXPECT_EQ(extract::snippet_from_bytes(bytes_of("extract/office_text.doc"), ".pdf"),
            "青鸾书匣测试文档 Quorrin test 2024年教学计划 关于开展教师培训的通知，请全体教师准时参加。");
}

// A PDF of numbered objects with its cross-reference table.
std::string pdf_of(const std::vector<std::string>& objects) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    std::string digits = std::to_string(offset);
    pdf += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::string stream_object(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A font whose codes stand for themselves: the control codes reach the text as control
// characters, and the snippet takes them for white space.
TEST(PdfSnippet, TextMappedToControlCharactersIsNoSnippetText) {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "1 beginbfrange <00> <FF> <0000> endbfrange\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end";
  const std::string content =
      "BT /F1 12 Tf 72 712 Td (\\001\\002Annual\\003report\\0072024\\177) Tj ET";
  const std::string pdf = pdf_of({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> "
      ">> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
      stream_object(content),
      stream_object(cmap),
  });
  extract::Document document = extract::Document::in_memory(pdf);
  EXPECT_EQ(extract::pdf_snippet(document), "Annual report 2024");
}

std::string repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A page that draws its footer and the labels of a figure before its title, as generated reports
// do, and its heading twice over for bold.
TEST(PdfSnippet, APageReadsFromItsTopWhateverItDrawsFirst) {
  const std::string helvetica = "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>";
  const std::string bytes = one_page_pdf::build(
      "<</Font <</F1 " + helvetica + ">>>>",
      "BT /F1 9 Tf 290 30 Td (Page 1 of 4) Tj ET BT /F1 8 Tf 100 400 Td (0 10 20 30) Tj ET "
      "BT /F1 16 Tf 72 760 Td (Annual report) Tj ET BT /F1 16 Tf 72.4 760 Td (Annual report) Tj "
      "ET BT /F1 11 Tf 72 730 Td (Sales rose in every region.) Tj ET");
  extract::Document document = extract::Document::in_memory(bytes);
  EXPECT_EQ(extract::pdf_snippet(document),
            "Annual report Sales rose in every region. 0 10 20 30 Page 1 of 4");
}

// The files that found the faults: a font written inline selected at every operator, a
// composite one with a long width table likewise, and a form with resources of its own drawn
// over and over. Each font and form is loaded once, whatever the content repeats.
TEST(PdfSnippet, FontsAndFormsAreLoadedOnceHoweverOftenTheContentNamesThem) {
  const std::string helvetica = "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>";
  const std::string widths = "[0 [" + repeated("500 ", 100000) + "]]";
  const std::string composite =
      "<</Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<</Type /Font "
      "/Subtype /CIDFontType2 /W " + widths + ">>]>>";
  const std::string form_content = "BT /F1 12 Tf () Tj ET";
  const std::string form = "<</Type /XObject /Subtype /Form /Resources <</Font <</F1 " +
                           helvetica + ">>>> /Length " + std::to_string(form_content.size()) +
                           ">>\nstream\n" + form_content + "\nendstream";
  const std::string shown = "/F1 12 Tf (Shown at last) Tj ET";
  const struct {
    const char* what;
    std::string bytes;
    std::uint64_t loads;  // fonts and forms
    std::uint64_t most_allocated;
  } cases[] = {
      {"an inline font selected 20,000 times",
       one_page_pdf::build("<</Font <</F1 " + helvetica + ">>>>",
                           "BT " + repeated("/F1 12 Tf ", 20000) + shown),
       1, 64 * 1024},
      {"an inline composite font of 100,000 widths selected 2,000 times",
       one_page_pdf::build("<</Font <</F0 " + composite + " /F1 " + helvetica + ">>>>",
                           "BT " + repeated("/F0 12 Tf <0001> Tj ", 2000) + shown),
       2, 4 * 1024 * 1024},
      {"a form with its own resources drawn 20,000 times",
       one_page_pdf::build("<</Font <</F1 " + helvetica + ">> /XObject <</Fm 5 0 R>>>>",
                           repeated("/Fm Do ", 20000) + "BT " + shown, {form}),
       3, 64 * 1024},
  };
  for (const auto& c : cases) {
    extract::Document document = extract::Document::in_memory(c.bytes);
    EXPECT_EQ(extract::pdf_snippet(document), "Shown at last") << c.what;
    EXPECT_EQ(extract::Budget{}.objects - document.budget().objects, c.loads) << c.what;
    EXPECT_LE(extract::Budget{}.allocated - document.budget().allocated, c.most_allocated)
        << c.what;
  }
}

}  // namespace
