#include "extract/legacy_office.h"

#include <algorithm>
#include <cstdint>

#include "base/little_endian.h"
#include "extract/cfb.h"
#include "extract/ppt.h"
#include "extract/snippet.h"
#include "extract/word.h"
#include "extract/works.h"
#include "extract/xls.h"

namespace extract {
namespace {

// A document saved with a password to open holds ciphertext where its text would be; the
// recovery would make noise of it and of the stream names, so it gets the empty text, and with
// it the virtual summary.
const std::string NO_TEXT;

std::optional<std::string> encrypted(const CompoundFile& file) {
  file.document->note("文档设了打开密码，正文是加密的");
  return NO_TEXT;
}

// An Office 2007 or later document saved with a password is a compound file of this stream (and
// "EncryptedPackage"), whatever the name of the file says.
constexpr std::string_view ENCRYPTION_INFO = "EncryptionInfo";

// A workbook with a password to open has a FILEPASS record among its first records, right
// after the BOF of the workbook globals; its other records are encrypted from there on.
constexpr std::uint16_t XLS_FILEPASS = 0x002F;
constexpr std::uint16_t XLS_EOF = 0x000A;
constexpr int XLS_RECORDS_LOOKED_AT = 16;

bool workbook_encrypted(std::string_view stream) {
  std::size_t pos = 0;
  for (int i = 0; i < XLS_RECORDS_LOOKED_AT && pos + 4 <= stream.size(); ++i) {
    const std::uint16_t type = base::u16_at(stream, pos);
    if (type == XLS_FILEPASS) return true;
    if (type == XLS_EOF) return false;
    pos += 4 + std::size_t{base::u16_at(stream, pos + 2)};
  }
  return false;
}

// An encrypted presentation says so in its "Current User" stream: the CurrentUserAtom's header
// token (after the record header and the atom's size) takes another value, and the stream
// "EncryptedSummary" takes the place of the summary.
constexpr std::uint32_t PPT_ENCRYPTED_TOKEN = 0xF3D1C4DF;
constexpr std::size_t PPT_TOKEN_AT = 12;

bool presentation_encrypted(const CompoundFile& file) {
  if (has_stream(file, "EncryptedSummary")) return true;
  const std::optional<std::string> user = read_stream(file, "Current User", PPT_TOKEN_AT + 4);
  return user && user->size() >= PPT_TOKEN_AT + 4 &&
         base::u32_at(*user, PPT_TOKEN_AT) == PPT_ENCRYPTED_TOKEN;
}

std::optional<std::string> word_document_text(const CompoundFile& file, std::size_t limit) {
  const std::optional<std::string> main = read_stream(file, "WordDocument", limit);
  if (!main) return std::nullopt;
  if (word_encrypted(*main)) return encrypted(file);
  const std::optional<std::string_view> table_name = word_table_stream(*main);
  if (!table_name) return std::nullopt;
  const std::optional<std::string> table = read_stream(file, *table_name, limit);
  if (!table) return std::nullopt;
  return word_text(*main, *table);
}

std::optional<std::string> workbook_text(const CompoundFile& file, std::size_t limit,
                                         std::size_t enough_chars) {
  // Excel 97 and later name the stream "Workbook"; some writers still say "Book".
  std::optional<std::string> stream = read_stream(file, "Workbook", limit);
  if (!stream) stream = read_stream(file, "Book", limit);
  if (!stream) return std::nullopt;
  if (workbook_encrypted(*stream)) return encrypted(file);
  const auto texts = xls_cell_texts(*stream, enough_chars);
  return texts ? std::optional<std::string>(joined_by_spaces(*texts)) : std::nullopt;
}

std::optional<std::string> presentation_text(const CompoundFile& file, std::size_t limit) {
  if (presentation_encrypted(file)) return encrypted(file);
  const std::optional<std::string> stream = read_stream(file, "PowerPoint Document", limit);
  if (!stream) return std::nullopt;
  const auto slides = ppt_slide_texts(*stream);
  return slides ? std::optional<std::string>(joined_by_spaces(*slides)) : std::nullopt;
}

std::optional<std::string> works_document_text(const CompoundFile& file, std::size_t limit) {
  const std::optional<std::string> stream =
      read_stream(file, WORKS_TEXT_STREAM, std::min(limit, WORKS_STREAM_PREFIX));
  if (!stream) return std::nullopt;
  std::optional<std::string> text = works_text(*stream);
  if (!text) file.document->note("Works 文档的正文流读不懂");
  return text;
}

}  // namespace

std::optional<std::string> legacy_office_text(Document& document, std::size_t enough_chars) {
  const std::optional<CompoundFile> file = open_compound(document);
  if (!file) return std::nullopt;
  // No stream can be larger than the file that holds it. Of a large file's streams, which may
  // hold its pictures too, the start is read, as far as a whole small file would be: the text
  // and the tables that place it come first.
  const std::size_t limit =
      static_cast<std::size_t>(std::min<std::uint64_t>(document.size(), MAX_TEXT_FILE));
  if (has_stream(*file, ENCRYPTION_INFO)) return encrypted(*file);
  if (has_stream(*file, "WordDocument")) return word_document_text(*file, limit);
  if (has_stream(*file, "Workbook") || has_stream(*file, "Book")) {
    return workbook_text(*file, limit, enough_chars);
  }
  if (has_stream(*file, "PowerPoint Document")) return presentation_text(*file, limit);
  if (has_stream(*file, WORKS_TEXT_STREAM)) return works_document_text(*file, limit);
  document.note("复合文档里没有 Word、Excel、PowerPoint 或 Works 的正文");
  return std::nullopt;
}

std::optional<std::string> legacy_office_snippet(Document& document) {
  const std::optional<std::string> text = legacy_office_text(document, TEXT_ENOUGH);
  if (!text) return std::nullopt;
  return finish_snippet(*text);
}

}  // namespace extract
