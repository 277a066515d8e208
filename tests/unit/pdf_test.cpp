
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
      // Encrypted, but the empty password opens it.
      {"pdf/crypt_rc4_40.pdf",
       "关于召开期末教学工作会议的通知 各教研组：定于1 月10日下午三点在三楼会议室召开期末教学工作会议，请准时参加。 教务处"},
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
  for (const char* file : {"pdf/crypt_user_rc4_128.pdf", "extract/office_text.doc"}) {
    const std::string bytes = bytes_of(file);
    extract::Document document = extract::Document::in_memory(bytes);
    EXPECT_EQ(extract::snippet_from_bytes(bytes, ".pdf"),
              extract::pdf_recovery_snippet(document).value_or("")) << file;
  }
}

std::string repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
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
