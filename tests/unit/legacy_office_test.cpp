// Legacy Office files saved with a password to open: their streams hold ciphertext, and what a
// reader or the recovery makes of them is noise, so they get no text and the virtual summary.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "extract/extract.h"

#include "cfb_builder.h"

namespace {

void put16(std::string& out, std::size_t pos, std::uint16_t v) {
  out[pos] = static_cast<char>(v & 0xFF);
  out[pos + 1] = static_cast<char>(v >> 8);
}

std::string u16(std::uint16_t v) {
  std::string out(2, '\0');
  put16(out, 0, v);
  return out;
}

std::string u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v)) + u16(v >> 16); }

// Text in UTF-16LE, as the recovery looks for it in a document's streams.
std::string utf16(std::u16string_view text) {
  std::string out;
  for (const char16_t unit : text) out += u16(unit);
  return out;
}

// What the ciphertext stands in for: text the recovery finds and would show.
const std::string NOISE = utf16(u"Heading 1 Text Body 关于开展教师培训的通知 请全体教师准时参加");

// A Word 97 FIB start: magic, version, then the flags word.
std::string word_document(std::uint16_t flags) {
  std::string fib(32, '\0');
  put16(fib, 0, 0xA5EC);
  put16(fib, 2, 0x00C1);
  put16(fib, 0x0A, flags | 0x0200);  // 1Table
  return fib + NOISE;
}

// A workbook's BOF, then the record that follows it.
std::string workbook(std::uint16_t second_record) {
  const std::string bof = u16(0x0809) + u16(16) + u16(0x0600) + u16(0x0005) + std::string(12, '\0');
  return bof + u16(second_record) + u16(54) + std::string(54, '\x5A') + NOISE;
}

// The CurrentUserAtom's start: record header, size, header token.
std::string current_user(std::uint32_t token) {
  return u16(0) + u16(0x0FF6) + u32(20) + u32(20) + u32(token) + std::string(16, '\0');
}

struct Case {
  const char* what;
  const char* ext;
  std::vector<cfb_builder::Stream> streams;
  bool encrypted;  // false: the same file without its mark, which the recovery still reads
};

TEST(LegacyOffice, EncryptedDocumentsGiveNoText) {
  const std::uint32_t PLAIN = 0xE391C05F, ENCRYPTED = 0xF3D1C4DF;
  const Case cases[] = {
      {"Word, encrypted", ".doc",
       {{"WordDocument", word_document(0x0100)}, {"1Table", NOISE}}, true},
      {"Word, obfuscated", ".wps",
       {{"WordDocument", word_document(0x8000)}, {"1Table", NOISE}}, true},
      {"Word, no flag", ".doc", {{"WordDocument", word_document(0)}, {"1Table", NOISE}}, false},
      {"Excel, FILEPASS", ".xls", {{"Workbook", workbook(0x002F)}}, true},
      {"Excel 5, FILEPASS", ".et", {{"Book", workbook(0x002F)}}, true},
      {"Excel, another record", ".xls", {{"Workbook", workbook(0x00E1)}}, false},
      {"PowerPoint, token", ".ppt",
       {{"PowerPoint Document", NOISE}, {"Current User", current_user(ENCRYPTED)}}, true},
      {"PowerPoint, encrypted summary", ".dps",
       {{"PowerPoint Document", NOISE}, {"Current User", current_user(PLAIN)},
        {"EncryptedSummary", NOISE}},
       true},
      {"PowerPoint, plain token", ".ppt",
       {{"PowerPoint Document", NOISE}, {"Current User", current_user(PLAIN)}}, false},
      // An Office 2007 document saved with a password, under an old name.
      {"encrypted package", ".doc",
       {{"EncryptionInfo", std::string(64, '\x04')}, {"EncryptedPackage", NOISE}}, true},
  };
  for (const Case& c : cases) {
    const std::string bytes = cfb_builder::build(c.streams).bytes;
    const std::string snippet = extract::snippet_from_bytes(bytes, c.ext);
    if (c.encrypted) {
      EXPECT_EQ(snippet, "") << c.what;
    } else {
      EXPECT_NE(snippet.find("关于开展教师培训的通知"), std::string::npos)
          << c.what << ": " << snippet;
    }
  }
}

}  // namespace
