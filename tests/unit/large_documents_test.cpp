// Documents over MAX_TEXT_FILE bytes: read in pieces where a reader asks, within the budget of
// bytes read, by the readers that reach the text through the file's own index.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>
#include "extract/cfb.h"
#include "extract/document.h"
#include "extract/extract.h"
#include "formats/scan_state.h"
#include "extract/legacy_office.h"
#include "extract/office_open_xml.h"
#include "extract/pdf.h"

#include "cfb_builder.h"
#include "held_document.h"
#include "platform/platform.h"
#include "temp_dir.h"
#include "zip_builder.h"

namespace {

using extract::Document;
using extract::MAX_TEXT_FILE;
using extract::READ_BUDGET;
using test_support::TempDir;
using test_support::text_of;

constexpr std::uint64_t MiB = 1024 * 1024;

// Bytes that compress to nothing and hold no text: what photos and videos add to a document.
std::string noise(std::size_t size) {
  std::mt19937 random(42);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

std::string fixture(const std::string& relative) {
  return *platform::read_file(std::string(QL_FIXTURES) + "/" + relative);
}

class LargeDocuments : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& bytes) const {
    const std::string path = text_of(dir_.path() / name);
    std::ofstream(dir_.path() / name, std::ios::binary) << bytes;
    return path;
  }

  TempDir dir_{"ql_large_"};
};

// The byte at `i` of the pattern file: never the same for two neighbours, so that a read from
// the wrong place shows.
char pattern_at(std::uint64_t i) { return static_cast<char>((i * 7 + i / 251) % 251); }

TEST_F(LargeDocuments, PiecesAreReadWhereAskedWithinTheBudget) {
  const std::uint64_t size = MAX_TEXT_FILE + 6 * MiB;
  std::string bytes(size, '\0');
  for (std::uint64_t i = 0; i < size; ++i) bytes[i] = pattern_at(i);
  const std::string path = write("pattern.bin", bytes);

  Document document = Document::on_disk(path);
  EXPECT_TRUE(document.in_pieces());
  const struct {
    std::uint64_t offset, length;
    std::uint64_t expected_length;
  } reads[] = {
      {0, 512, 512},
      {4090, 20, 20},                   // across two blocks
      {size - 5, 100, 5},               // cut at the end
      {size, 10, 0},                    // at the end
      {size + 100, 10, 0},              // past it
      {5 * MiB + 3, 300000, 300000},    // larger than a block
      {5 * MiB + 1000, 200, 200},       // inside a piece already read
  };
  std::vector<std::string_view> views;
  for (const auto& read : reads) {
    const std::optional<std::string_view> got = document.bytes_at(read.offset, read.length);
    ASSERT_TRUE(got) << read.offset;
    ASSERT_EQ(got->size(), read.expected_length) << read.offset;
    // Compared as a truth, since a mismatch of megabytes printed helps nobody.
    EXPECT_TRUE(*got == std::string_view(bytes).substr(std::min(read.offset, size),
                                                       read.expected_length))
        << read.offset;
    views.push_back(*got);
  }
  // Nothing read twice, nothing far beyond what was asked: the blocks around each read.
  const std::uint64_t after_reads = document.bytes_read();
  EXPECT_LT(after_reads, 320000u + 5 * 4096);
  EXPECT_EQ(document.bytes_at(5 * MiB + 2000, 100)->size(), 100u);
  EXPECT_EQ(document.bytes_read(), after_reads);

  // The budget ends the reading, and a read that would pass it is refused whole.
  EXPECT_FALSE(document.bytes_at(MiB, READ_BUDGET));
  EXPECT_TRUE(document.bytes_at(MiB, READ_BUDGET - after_reads - 8192));
  EXPECT_FALSE(document.bytes_at(size - 64 * 1024, 64 * 1024));
  EXPECT_LE(document.bytes_read(), READ_BUDGET);
  // Every view handed out still shows its bytes.
  for (std::size_t i = 0; i < views.size(); ++i) {
    EXPECT_TRUE(views[i] == std::string_view(bytes).substr(std::min(reads[i].offset, size),
                                                           reads[i].expected_length))
        << reads[i].offset;
  }
}

TEST_F(LargeDocuments, SmallFilesAreReadWholeOnce) {
  const std::string path = write("small.bin", "0123456789");
  Document document = Document::on_disk(path);
  EXPECT_FALSE(document.in_pieces());
  EXPECT_EQ(document.bytes_at(3, 4), "3456");
  EXPECT_EQ(document.bytes_at(8, 100), "89");
  EXPECT_EQ(document.prefix(5), "01234");
  EXPECT_EQ(document.bytes_read(), 10u);
  Document missing = Document::on_disk(path + ".missing");
  EXPECT_EQ(missing.bytes_at(0, 4), std::nullopt);
}

// Bytes in memory read as a large file is: whole blocks, each read once, paid from the budget.
TEST(LargeDocumentsInMemory, PiecesAreReadAsFromDisk) {
  std::string bytes(5 * 4096 + 100, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = pattern_at(i);
  Document document = Document::pieces_in_memory(bytes);
  ASSERT_TRUE(document.in_pieces());
  document.budget().read = 3 * 4096;
  EXPECT_EQ(document.bytes_at(4090, 10), std::string_view(bytes).substr(4090, 10));
  EXPECT_EQ(document.bytes_read(), 2 * 4096u);  // the two blocks the read straddles
  EXPECT_EQ(document.bytes_at(4095, 2), std::string_view(bytes).substr(4095, 2));
  EXPECT_EQ(document.bytes_read(), 2 * 4096u);  // read already
  EXPECT_EQ(document.bytes_at(5 * 4096, 500), std::string_view(bytes).substr(5 * 4096));
  EXPECT_EQ(document.bytes_read(), 2 * 4096u + 100);
  EXPECT_EQ(document.bytes_at(3 * 4096, 1), std::nullopt);  // past what the budget has left
  EXPECT_EQ(document.budget().read, 4096u - 100);
}

TEST(LargeDocumentTypes, OnlyReadersOfTheFilesOwnIndexTakeLargeFiles) {
  const struct {
    const char* ext;
    std::uint64_t size;
    bool read;
  } cases[] = {
      {".txt", MAX_TEXT_FILE, true},    {".txt", MAX_TEXT_FILE + 1, false},
      {".html", MAX_TEXT_FILE + 1, false}, {".rtf", MAX_TEXT_FILE + 1, false},
      {".docx", MAX_TEXT_FILE + 1, true}, {".pptx", 500 * MiB, true},
      {".xlsx", MAX_TEXT_FILE + 1, true}, {".doc", MAX_TEXT_FILE + 1, true},
      {".et", MAX_TEXT_FILE + 1, true},   {".pdf", 30 * MiB, true},
      {".ofd", MAX_TEXT_FILE + 1, true},  {".epub", MAX_TEXT_FILE + 1, true},
      {".jpg", 10, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract::reads(c.ext, c.size), c.read) << c.ext << " " << c.size;
  }
  // A large file of those types was only summarised by the scan state before this version.
  EXPECT_GE(extract::extraction_version(".pdf", MAX_TEXT_FILE + 1),
            scan_state::since::LARGE_FILES_READ);
  EXPECT_GE(extract::extraction_version(".pdf", MAX_TEXT_FILE + 1),
            extract::extraction_version(".pdf", MAX_TEXT_FILE));
  EXPECT_EQ(extract::extraction_version(".txt", MAX_TEXT_FILE + 1),
            extract::extraction_version(".txt", MAX_TEXT_FILE));
}

// ---- real documents made large ----

// A minimal word-processing package whose body comes after a large picture.
std::string large_docx(const std::string& text) {
  const std::string body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"urn:w\"><w:body><w:p>"
      "<w:r><w:t>" + text + "</w:t></w:r></w:p></w:body></w:document>";
  return zip_builder::stored({{"word/media/image1.png", noise(6 * MiB)},
                              {"word/document.xml", body},
                              {"[Content_Types].xml", "<Types/>"}});
}

// The compound file's streams again, with a large "Data" stream (where Word keeps pictures)
// written before them, so that the text lies far past the first megabytes.
std::string with_large_stream(const std::string& compound_file) {
  extract::Document& small = held_document(compound_file);
  const std::optional<extract::CompoundFile> file = extract::open_compound(small);
  std::vector<cfb_builder::Stream> streams = {{"Data", noise(5 * MiB)}};
  for (const extract::CompoundEntry& entry : file->streams) {
    streams.push_back({entry.name, *extract::read_stream(*file, entry.name, entry.size)});
  }
  return cfb_builder::build(streams).bytes;
}

// The PDF with an incremental update appended: a stream of noise that no page draws, and a
// cross-reference table for it that points back at the file's own. The text stays where it
// was, and the cross-reference data that leads to it now lies megabytes away.
std::string with_large_update(const std::string& pdf) {
  const auto number_after = [&](std::string_view key) {
    std::size_t at = pdf.rfind(key) + key.size();
    while (pdf[at] == ' ') ++at;
    return std::stoul(pdf.substr(at, 12));
  };
  const unsigned long prev = number_after("startxref");
  const unsigned long size = number_after("/Size");
  const unsigned long root = number_after("/Root");
  const std::string padding = noise(6 * MiB);
  std::string out = pdf + "\n";
  const std::size_t object_at = out.size();
  out += std::to_string(size) + " 0 obj\n<< /Length " + std::to_string(padding.size()) +
         " >>\nstream\n" + padding + "\nendstream\nendobj\n";
  const std::size_t xref_at = out.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", object_at);
  out += "xref\n" + std::to_string(size) + " 1\n" + entry + "trailer\n<< /Size " +
         std::to_string(size + 1) + " /Root " + std::to_string(root) + " 0 R /Prev " +
         std::to_string(prev) + " >>\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
  return out;
}

using Reader = std::function<std::optional<std::string>(Document&)>;

TEST_F(LargeDocuments, ReadersReachTheTextThroughTheIndex) {
  const std::string doc = fixture("documents/notice.doc");
  const std::string xls = fixture("documents/roster.xls");
  const std::string ppt = fixture("documents/deck.ppt");
  const std::string table_pdf = fixture("pdf_documents/office_notice.pdf");
  const std::string stream_pdf = fixture("pdf_documents/browser_notice_objstm.pdf");
  const struct {
    const char* name;
    std::string bytes;
    Reader reader;
    std::string small;  // the same text from a small file, where there is one
  } cases[] = {
      {"body.docx", large_docx("大文件里的正文 in a large package"), extract::docx_snippet,
       "大文件里的正文 in a large package"},
      {"notice.doc", with_large_stream(doc), extract::legacy_office_snippet,
       extract::snippet_from_bytes(doc, ".doc")},
      {"roster.xls", with_large_stream(xls), extract::legacy_office_snippet,
       extract::snippet_from_bytes(xls, ".xls")},
      {"deck.ppt", with_large_stream(ppt), extract::legacy_office_snippet,
       extract::snippet_from_bytes(ppt, ".ppt")},
      {"office_notice.pdf", with_large_update(table_pdf), extract::pdf_snippet,
       extract::snippet_from_bytes(table_pdf, ".pdf")},
      {"browser_notice_objstm.pdf", with_large_update(stream_pdf), extract::pdf_snippet,
       extract::snippet_from_bytes(stream_pdf, ".pdf")},
  };
  for (const auto& c : cases) {
    ASSERT_GT(c.bytes.size(), MAX_TEXT_FILE) << c.name;
    ASSERT_FALSE(c.small.empty()) << c.name;
    const std::string path = write(c.name, c.bytes);
    Document document = Document::on_disk(path);
    EXPECT_EQ(c.reader(document), c.small) << c.name;
    // The noise is never read: a few blocks of the index and the text are.
    EXPECT_LT(document.bytes_read(), MiB) << c.name;
    const std::string ext = std::string(c.name).substr(std::string(c.name).rfind('.'));
    EXPECT_EQ(extract::extract_snippet(path, ext), c.small) << c.name;
  }
}

TEST_F(LargeDocuments, WhatTheBudgetOrTheStructureRefusesKeepsItsSummary) {
  // A directory of 65,000 members with long names is larger than the budget.
  zip_builder::Members members;
  for (int i = 0; i < 65000; ++i) {
    members.emplace_back("word/media/" + std::string(90, 'x') + std::to_string(i), "");
  }
  members.emplace_back("word/document.xml", "<w:p><w:t>看不到的正文</w:t></w:p>");
  const std::string crowded = write("crowded.docx", zip_builder::stored(members));
  Document document = Document::on_disk(crowded);
  EXPECT_EQ(extract::docx_snippet(document), std::nullopt);
  EXPECT_LE(document.bytes_read(), READ_BUDGET);
  EXPECT_EQ(extract::extract_snippet(crowded, ".docx"), "");

  // Text the structure-blind recovery would find in a small file is left alone in a large one.
  std::string utf16;
  for (const char16_t c : std::u16string(u"损坏文件里的正文内容")) {
    utf16.push_back(static_cast<char>(c & 0xFF));
    utf16.push_back(static_cast<char>(c >> 8));
  }
  const std::string small = write("damaged.doc", utf16 + std::string(4096, '\0'));
  ASSERT_NE(extract::extract_snippet(small, ".doc"), "");
  const std::string large = write("damaged_large.doc", utf16 + noise(MAX_TEXT_FILE));
  EXPECT_EQ(extract::extract_snippet(large, ".doc"), "");
}

// ---- tables whose size the header claims ----

// The first bytes of a compound file of `size` bytes in 4096-byte sectors whose header claims a
// FAT sector for every sector of the file, all of them one real sector, listed through a DIFAT
// chain: a table of a thousand entries for every sector present. With `through_mini_fat`, the
// FAT is 109 real sectors instead, whose chain from the mini FAT's start runs through every
// sector they cover: a mini FAT as long again. The rest of the file is left to be holes.
std::string claimed_tables(std::uint64_t size, bool through_mini_fat) {
  using cfb_builder::put_u32;
  constexpr std::uint32_t SECTOR = 4096, PER = SECTOR / 4;
  const auto units = static_cast<std::uint32_t>((size - 1) / SECTOR);
  const auto at = [&](std::uint32_t sector) { return std::size_t{sector + 1} * SECTOR; };
  const std::uint32_t fat_count = through_mini_fat ? 109 : units;
  const std::uint32_t difat_count = fat_count > 109 ? (fat_count - 109 + PER - 2) / (PER - 1) : 0;
  // Sector 0 holds the directory, then come the FAT sectors (one, or 109), then the DIFAT.
  const std::uint32_t real_fat = through_mini_fat ? 109 : 1;
  const std::uint32_t first_difat = 1 + real_fat;
  std::string out(at(first_difat + difat_count), '\0');
  out.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  cfb_builder::put_u16(out, 26, 4);
  cfb_builder::put_u16(out, cfb_builder::HEADER_BYTE_ORDER, 0xFFFE);
  cfb_builder::put_u16(out, cfb_builder::HEADER_SECTOR_SHIFT, 12);
  cfb_builder::put_u16(out, cfb_builder::HEADER_MINI_SECTOR_SHIFT, 6);
  put_u32(out, cfb_builder::HEADER_FAT_SECTORS, fat_count);
  put_u32(out, cfb_builder::HEADER_FIRST_DIRECTORY, 0);
  put_u32(out, 56, 4096);
  put_u32(out, cfb_builder::HEADER_FIRST_MINI_FAT,
          through_mini_fat ? first_difat : cfb_builder::END_OF_CHAIN);
  put_u32(out, 64, through_mini_fat ? units : 0);
  put_u32(out, cfb_builder::HEADER_FIRST_DIFAT,
          difat_count ? first_difat : cfb_builder::END_OF_CHAIN);
  put_u32(out, 72, difat_count);
  const auto fat_number = [&](std::uint32_t i) { return through_mini_fat ? 1 + i : 1; };
  for (std::uint32_t i = 0; i < 109; ++i)
    put_u32(out, cfb_builder::HEADER_DIFAT + 4 * i, fat_number(i));
  for (std::uint32_t d = 0; d < difat_count; ++d) {
    for (std::uint32_t i = 0; i + 1 < PER; ++i) put_u32(out, at(first_difat + d) + 4 * i, 1);
    put_u32(out, at(first_difat + d) + 4 * (PER - 1),
            d + 1 < difat_count ? first_difat + d + 1 : cfb_builder::END_OF_CHAIN);
  }
  // The root entry, without a mini stream.
  out[at(0) + cfb_builder::ENTRY_TYPE] = 5;
  put_u32(out, at(0) + cfb_builder::ENTRY_START, cfb_builder::END_OF_CHAIN);
  // The FAT: the directory ends its chain; from the mini FAT's start each sector leads to the next.
  for (std::uint32_t i = 0; i < real_fat * PER; ++i) {
    const std::uint32_t next = i == 0            ? cfb_builder::END_OF_CHAIN
                               : i < first_difat ? cfb_builder::FAT_SECTOR
                               : i + 1 < units   ? i + 1
                                                 : cfb_builder::END_OF_CHAIN;
    put_u32(out, at(1) + 4 * i, next);
  }
  return out;
}

TEST_F(LargeDocuments, AllocationTablesFollowWhatTheFileHoldsNotItsHeader) {
  const struct {
    const char* name;
    std::uint64_t size;
    bool through_mini_fat;
  } cases[] = {
      {"small.doc", MAX_TEXT_FILE, false},   {"small_mini.doc", MAX_TEXT_FILE, true},
      {"fat_1g.doc", 1024 * MiB, false},     {"fat_4g.doc", 4096 * MiB, false},
      {"mini_fat_1g.doc", 1024 * MiB, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write(c.name, claimed_tables(c.size, c.through_mini_fat));
    std::filesystem::resize_file(test_support::u8path(path), c.size);  // holes: nothing written
    Document document = Document::on_disk(path);
    const std::optional<extract::CompoundFile> file = extract::open_compound(document);
    ASSERT_TRUE(file);
    const std::uint64_t sectors = (c.size - 1) / 4096;
    // No more entries than there are sectors; the mini stream is empty, so the mini FAT is too.
    EXPECT_LE(file->fat.size(), sectors);
    EXPECT_GT(file->fat.size(), 0u);
    EXPECT_EQ(file->mini_fat.size(), 0u);
    EXPECT_LE(extract::Budget{}.allocated - document.budget().allocated, 4 * sectors);
    EXPECT_LE(document.bytes_read(), READ_BUDGET);
  }
}

}  // namespace
