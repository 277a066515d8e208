
#include <gtest/gtest.h>

#include <string>

#include "extract/extract.h"
#include "extract/pdf.h"
#include "extract/recovery.h"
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
  const std::string bytes = bytes_of("pdf/crypt_user_rc4_128.pdf");
  extract::Document document = extract::Document::in_memory(bytes);
  EXPECT_EQ(extract::snippet_from_bytes(bytes, ".pdf"),
            extract::pdf_recovery_snippet(document).value_or(""));
  // A Word file under a PDF's name is read as what it is.
  EXPECT_EQ(extract::snippet_from_bytes(bytes_of("extract/office_text.doc"), ".pdf"),
            "青鸾书匣测试文档 Quorrin test 2024年教学计划 关于开展教师培训的通知，请全体教师准时参加。");
}

}  // namespace
